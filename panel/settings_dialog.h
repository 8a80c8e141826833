// TForm2: relaypanel's settings dialog. It holds no state of its own: the main window fills
// its controls, runs it modally and reads them back after OK (TForm1::lblConfigClick).
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QToolButton>

namespace panel {

// A page control whose page selectors are flat, checkable buttons with an icon each.
class PageControl : public QWidget {
    Q_OBJECT
  public:
    explicit PageControl(QWidget* parent);

    // Appends a page with its selector button; returns the page's index.
    int AddPage(QWidget* page, const QString& caption, const QIcon& icon);
    // Index of the page shown.
    int ActivePage() const;
    // Shows the page with that index and checks its button.
    void SetActivePage(int index);
    // The selector button of a page, as the operator clicks it.
    QToolButton* PageButton(int index) const;

  private:
    QButtonGroup* buttons_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};

// A titled group of radio buttons laid out in columns, read and set by item index.
class RadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    RadioGroup(const QString& title, const QStringList& items, QWidget* parent);

    // Index of the checked item, or -1 when none is checked.
    int ItemIndex() const;
    // Checks an item. A negative index checks none; an index past the last item checks
    // the last one.
    void SetItemIndex(int index);
    // The radio button of one item.
    QAbstractButton* Item(int index) const;

  private:
    QButtonGroup* buttons_ = nullptr;
};

// The settings dialog: link mode, board address, cloud credentials, key mode, channel count.
class TForm2 : public QDialog {
    Q_OBJECT
  public:
    // Page indexes of pcModeSel.
    static constexpr int kLanPage = 0;
    static constexpr int kCloudPage = 1;

    // The dialog is owned by and centred over parent (the main window).
    explicit TForm2(QWidget* parent);

    // Every field drops line breaks and other control characters as they are typed, pasted
    // or set, so no value the dialog gives back can break a line of Config.ini.

    // OK: trims and checks the fields of the active page; accepts only when they pass,
    // otherwise names the fault in a message box and focuses the offending field.
    void bbOKClick();

    // Shows a stored value in full, also one longer than the field's typing limit (a
    // hand-edited Config.ini), so that confirming the dialog does not cut it short.
    void ShowStoredText(QLineEdit* field, const QString& text);

    PageControl* pcModeSel = nullptr;
    QWidget* TabSheet1 = nullptr;  // LAN page
    QWidget* TabSheet2 = nullptr;  // cloud page
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtServer = nullptr;
    QLineEdit* edtDevId = nullptr;
    QLineEdit* edtDevPwd = nullptr;
    RadioGroup* rgKeyMode = nullptr;
    QComboBox* cbChNum = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;

  protected:
    // The dialog opens with the focus on the key mode, the first control of its tab order.
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* BuildLanPage();
    QWidget* BuildCloudPage();
    void SetTabOrder();
    void NameControls();
    // How many characters the operator may type into field.
    int TypingLimit(const QLineEdit* field) const;
    // Shows one validation message and gives field the focus.
    void Refuse(const QString& message, QLineEdit* field);
};

// Removes leading and trailing blanks and control characters.
QString TrimBlanksAndControls(const QString& text);

}  // namespace panel
