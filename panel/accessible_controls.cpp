#include "panel/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>

#include "panel/channel_button.h"
#include "panel/link_label.h"

namespace panel {

namespace {

// A lamp: a button that can be pressed (a click) and is checked while its relay is
// energised.
class LampAccessible : public QAccessibleWidget {
  public:
    explicit LampAccessible(ChannelButton* lamp) : QAccessibleWidget(lamp, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = lamp()->RelayState() == boardlink::RelayState::kEnergised;
        state.checkStateMixed = lamp()->RelayState() == boardlink::RelayState::kUnknown;
        state.pressed = lamp()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            lamp()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

  private:
    ChannelButton* lamp() const { return static_cast<ChannelButton*>(widget()); }
};

// A link label: a link that can be pressed. The press comes back through the event loop,
// because what a link opens (a dialog, a confirmation) may wait for the operator.
class LinkAccessible : public QAccessibleWidget {
  public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        const QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) return link()->text();
        return text;
    }

    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            QMetaObject::invokeMethod(link(), &LinkLabel::clicked, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }

  private:
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

QAccessibleInterface* ControlInterface(const QString& className, QObject* object) {
    if (className == QLatin1String(ChannelButton::staticMetaObject.className()))
        return new LampAccessible(static_cast<ChannelButton*>(object));
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

}  // namespace

void UseAccessibleControls() {
    static const bool installed = [] {
        QAccessible::installFactory(ControlInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace panel
