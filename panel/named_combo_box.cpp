/*
 * Replaces Qt's accessibility description for NamedComboBox. The first constructor installs a
 * factory that answers for objects of exactly that class. The interface it returns reports the
 * current entry as the value, reports whether the popup list is open, and offers an action that
 * opens the list. The name comes from QAccessibleWidget.
 */
#include "panel/named_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace panel {

namespace {

// A drop-down list: its name, its current entry as value, an action that opens its list.
class NamedComboBoxAccessible : public QAccessibleWidget {
  public:
    explicit NamedComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The box counts as expanded exactly while its popup view is visible.
        const bool open = box()->view()->isVisible();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    QStringList actionNames() const override {
        return QStringList(showMenuAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

  private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboBoxInterface(const QString& className, QObject* object) {
    // The factory is asked about every object; returning nullptr for any other class name leaves
    // those objects to Qt's own factories.
    if (className != QLatin1String(NamedComboBox::staticMetaObject.className())) return nullptr;
    return new NamedComboBoxAccessible(static_cast<QComboBox*>(object));
}

}  // namespace

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) {
    // A static local's initialiser runs only once, so the factory is installed a single time
    // however many boxes are created.
    static const bool installed = [] {
        QAccessible::installFactory(NamedComboBoxInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace panel
