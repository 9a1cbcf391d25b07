// The floor of the headless mode's idle benchmark: an event loop and
// nothing else, linked with the application's libraries so that loading
// them counts on both sides.
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return QCoreApplication::exec();
}
