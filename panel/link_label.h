// A label that acts as a link: blue, underlined, hand cursor, reports a left click. The
// underline is drawn on the label's bottom row, so it stays visible when a fallback font is
// taller than the label.
#pragma once

#include <QLabel>

namespace panel {

class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    LinkLabel(const QString& text, QWidget* parent);

  signals:
    // The left mouse button was pressed and released on the label.
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace panel
