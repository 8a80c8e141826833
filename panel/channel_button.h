// A flat lamp button without text: its glyph is a 100 x 50 image whose left half is shown
// while the button is enabled and whose right half (the same lamp with an hourglass) while
// it is disabled. Any mouse button's press and release are reported, not only the left one.
// From the keyboard (Tab reaches it) Space or Enter is the button: held down, a press; let
// go, a release and a click.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "boardlink/channel_states.h"

namespace panel {

class ChannelButton : public QAbstractButton {
    Q_OBJECT

  public:
    // Channel number n (1..16).
    ChannelButton(int channel, QWidget* parent);

    // The channel number.
    int Channel() const { return channel_; }
    // Replaces the two-face glyph (100 x 50) and repaints.
    void SetGlyph(const QPixmap& glyph);
    // The current glyph.
    const QPixmap& Glyph() const { return glyph_; }
    // How often the button has been painted; a report that changes nothing paints nothing.
    int PaintCount() const { return paintCount_; }
    // The relay state the lamp stands for, as assistive technology reads it (checked =
    // energised, released unchecked, unknown neither); a change is announced.
    void SetRelayState(boardlink::RelayState state);
    // The relay state last set.
    boardlink::RelayState RelayState() const { return relayState_; }

  signals:
    // A mouse button (any button), Space or Enter went down on the button.
    void heldDown(ChannelButton* button);
    // That mouse button or key went up. The left button's press grabbed the mouse, so this
    // comes to the button that was pressed even when the pointer has left it; a key held
    // while the button loses the focus counts as let go then.
    void letGo(ChannelButton* button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

  private:
    int channel_;
    QPixmap glyph_;
    int paintCount_ = 0;
    boardlink::RelayState relayState_ = boardlink::RelayState::kUnknown;
    int heldKey_ = 0;                  // the key that holds the button down, 0 when none
    bool refocusWhenEnabled_ = false;  // disabled while it had the focus
};

}  // namespace panel
