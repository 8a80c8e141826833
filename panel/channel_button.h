// A flat lamp button without text: its glyph is a 100 x 50 image whose left half is shown
// while the button is enabled and whose right half (the same lamp with an hourglass) while
// it is disabled. Any mouse button's press and release are reported, not only the left one.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace panel {

class ChannelButton : public QAbstractButton {
    Q_OBJECT

  public:
    // Channel number n (1..16).
    ChannelButton(int tag, QWidget* parent);

    // The channel number.
    int Tag() const { return tag_; }
    // Replaces the two-face glyph (100 x 50) and repaints.
    void SetGlyph(const QPixmap& glyph);
    // The current glyph.
    const QPixmap& Glyph() const { return glyph_; }
    // How often the button has been painted; a report that changes nothing paints nothing.
    int PaintCount() const { return paintCount_; }

  signals:
    // A mouse button went down on the button (any button).
    void mouseDown(ChannelButton* button);
    // A mouse button went up; the left button's press grabbed the mouse, so this comes to
    // the button that was pressed even when the pointer has left it.
    void mouseUp(ChannelButton* button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int tag_;
    QPixmap glyph_;
    int paintCount_ = 0;
};

}  // namespace panel
