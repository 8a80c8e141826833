// A channel's caption above its lamp. A caption wider than its place is shortened in the
// middle with "…", so that both its start and its end show (numbered names such as "Gate
// north 1" and "Gate north 2" stay apart); its whole text stays the label's text (screen
// readers read that) and shows as the label's tooltip while it is shortened.
#pragma once

#include <QLabel>

namespace panel {

class CaptionLabel : public QLabel {
    Q_OBJECT

  public:
    CaptionLabel(const QString& text, QWidget* parent);

    // The text as it is shown in the label's width.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace panel
