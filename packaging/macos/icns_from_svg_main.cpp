// Renders the application's SVG icon into the macOS icon file of its bundle,
// at build time and on any host, so the bundle's layout needs no Apple tool.
//
//   icns_from_svg <icon.svg> <VeskMonitoring.icns>
//
// An .icns file is "icns" and the file's length, then one entry per size:
// a type code, the entry's length and, for these types, a PNG image. All
// lengths are 32-bit big-endian and count their own 8-byte headers.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>

namespace {

struct IconSize {
  const char* type;
  int pixels;
};

// The PNG entry types macOS reads, one per rendered size.
constexpr IconSize kSizes[] = {
    {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
};

void appendLength(QByteArray& out, std::uint32_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((length >> shift) & 0xff));
}

QByteArray renderPng(QSvgRenderer& svg, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  svg.render(&painter);
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icns_from_svg <icon.svg> <out.icns>\n");
    return 2;
  }
  // Rendering needs a GUI application, never a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "icns_from_svg: cannot read %s\n", argv[1]);
    return 1;
  }

  QByteArray entries;
  for (const auto& size : kSizes) {
    const QByteArray png = renderPng(svg, size.pixels);
    entries.append(size.type, 4);
    appendLength(entries, static_cast<std::uint32_t>(png.size() + 8));
    entries.append(png);
  }
  QByteArray file("icns", 4);
  appendLength(file, static_cast<std::uint32_t>(entries.size() + 8));
  file.append(entries);

  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
    std::fprintf(stderr, "icns_from_svg: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
