// A label that acts as a link: blue, underlined, hand cursor, reports a left click. The
// underline is drawn on the label's bottom row, so it stays visible when a fallback font is
// taller than the label. Tab reaches it (a dotted frame marks the focus) and Enter clicks it.
#pragma once

#include <QLabel>

namespace panel {

class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    LinkLabel(const QString& text, QWidget* parent);

  signals:
    // The left mouse button was pressed and released on the label, or Enter was pressed
    // while it had the focus, or assistive technology pressed it.
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace panel
