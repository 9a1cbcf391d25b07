#pragma once

#include <QTimer>
#include <QWidget>

namespace vesk {

// A small spinning busy indicator, shown only while it spins.
class SpinningIndicator final : public QWidget {
 public:
  explicit SpinningIndicator(QWidget* parent = nullptr);

  void setSpinning(bool spinning);
  bool isSpinning() const { return timer_.isActive(); }

  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

}  // namespace vesk
