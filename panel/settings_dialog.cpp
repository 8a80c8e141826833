/*
 * Builds the settings dialog TForm2 and its helper controls. A page selector switches a stacked
 * widget with checkable tool buttons. A radio group is addressed by item index. A validator strips
 * control characters and forces letter case in the edit boxes. The caller fills the fields, runs
 * exec and reads them back after Accepted. bbOKClick trims and checks only the fields of the page
 * shown, and keeps the dialog open until they pass.
 */
#include "panel/settings_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "boardlink/board_address.h"
#include "panel/dialog_icons.h"
#include "panel/message_box.h"
#include "panel/named_combo_box.h"
#include "protocol/relay_protocol.h"
#include "settings/panel_config.h"

namespace panel {

namespace {

constexpr int kClientWidth = 244;
constexpr int kClientHeight = 304;
constexpr int kServerMaxLength = 30;
// bbOKClick requires the ID to be exactly this many UTF-8 bytes, not merely at most this many.
constexpr int kDeviceIdMaxLength = static_cast<int>(relay::kDeviceIdLength);
constexpr int kPasswordMaxLength = 6;
// The address field has no limit of its own, so TypingLimit falls back to this value.
constexpr int kUnlimitedLength = 32767;  // QLineEdit's own default

bool IsLineBreakOrControl(QChar ch) {
    const QChar::Category category = ch.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// What an edit box does to the letters typed or pasted into it.
enum class LetterCase { kAsTyped, kLower, kUpper };

// Keeps line breaks and other control characters out of an edit box, and forces the case
// of its letters, whether the text is typed, pasted or set.
class FieldFilter : public QValidator {
  public:
    FieldFilter(LetterCase letterCase, QObject* parent)
        : QValidator(parent), letterCase_(letterCase) {}

    // Compacts the input in place and keeps only allowed characters. It always returns Acceptable,
    // because the text is repaired rather than rejected. Example: "ab\ncd" with the cursor at 5
    // becomes "abcd" with the cursor at 4.
    State validate(QString& input, int& cursor) const override {
        const int typedCursor = cursor;
        qsizetype kept = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (IsLineBreakOrControl(input[i])) {
                // Only removed characters that lie before the cursor move it back; removals after
                // the cursor leave it where it is.
                if (i < typedCursor) --cursor;  // the cursor stays behind the same character
                continue;
            }
            input[kept++] = input[i];
        }
        input.truncate(kept);
        if (letterCase_ == LetterCase::kLower) input = input.toLower();
        if (letterCase_ == LetterCase::kUpper) input = input.toUpper();
        return Acceptable;
    }

  private:
    LetterCase letterCase_;
};

bool IsBlankOrControl(QChar ch) {
    // Everything up to and including the space character counts, along with any Unicode whitespace
    // and any control character.
    return ch.unicode() <= 0x20 || ch.isSpace() || ch.category() == QChar::Other_Control;
}

// Trims the field and writes the trimmed text back; returns it.
QString TrimField(QLineEdit* field) {
    // The text is written back only when trimming changed it, so an untouched field is not reset
    // by setText.
    const QString trimmed = TrimBlanksAndControls(field->text());
    if (trimmed != field->text()) field->setText(trimmed);
    return trimmed;
}

}  // namespace

// Trims both ends only; inner blanks stay. Example: "  a b\t" becomes "a b". An empty or all-blank
// text becomes empty.
QString TrimBlanksAndControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

PageControl::PageControl(QWidget* parent)
    : QWidget(parent),
      buttons_(new QButtonGroup(this)),
      buttonRow_(new QWidget(this)),
      pages_(new QStackedWidget(this)) {
    auto* rowLayout = new QHBoxLayout(buttonRow_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    // The stretch goes in first; AddPage inserts each button in front of it, so the buttons stay
    // packed to the left in the order they were added.
    rowLayout->addStretch();
    pages_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(buttonRow_);
    layout->addWidget(pages_, 1);
    // Each button's id is its page index, so a click shows the page with the same index.
    connect(buttons_, &QButtonGroup::idClicked, pages_, &QStackedWidget::setCurrentIndex);
}

int PageControl::AddPage(QWidget* page, const QString& caption, const QIcon& icon) {
    const int index = pages_->addWidget(page);
    auto* button = new QToolButton(buttonRow_);
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(kPageIconSize, kPageIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    buttons_->addButton(button, index);
    auto* rowLayout = static_cast<QHBoxLayout*>(buttonRow_->layout());
    rowLayout->insertWidget(rowLayout->count() - 1, button);
    // The stacked widget already shows its first page; checking that page's button makes the
    // selector agree with it.
    if (index == 0) button->setChecked(true);
    return index;
}

int PageControl::ActivePage() const {
    return pages_->currentIndex();
}

// Out-of-range indexes are ignored. The connection only runs from button to page, so both the
// button and the page are set here.
void PageControl::SetActivePage(int index) {
    if (index < 0 || index >= pages_->count()) return;
    buttons_->button(index)->setChecked(true);
    pages_->setCurrentIndex(index);
}

QToolButton* PageControl::PageButton(int index) const {
    // Returns nullptr for an index that has no page.
    return static_cast<QToolButton*>(buttons_->button(index));
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), buttons_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Button ids are item positions, so ItemIndex and SetItemIndex work in item order.
        buttons_->addButton(button, i);
        layout->addWidget(button);
    }
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

// An index past the end is clamped to the last item; a negative index clears the selection.
// Example: with three items, 5 selects item 2 and -1 selects nothing.
void RadioGroup::SetItemIndex(int index) {
    const int count = static_cast<int>(buttons_->buttons().size());
    if (index >= count) index = count - 1;
    if (index >= 0) {
        buttons_->button(index)->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last checked button by itself.
    if (QAbstractButton* checked = buttons_->checkedButton()) {
        // Exclusivity is switched off just long enough to uncheck the button, then restored.
        buttons_->setExclusive(false);
        checked->setChecked(false);
        buttons_->setExclusive(true);
    }
}

QAbstractButton* RadioGroup::Item(int index) const {
    return buttons_->button(index);
}

// The title bar offers only a close button.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(tr("设置"));
    setFixedSize(kClientWidth, kClientHeight);

    pcModeSel = new PageControl(this);
    TabSheet1 = BuildLanPage();
    TabSheet2 = BuildCloudPage();
    // The order of AddPage fixes the page indexes that ActivePage returns and that kLanPage and
    // kCloudPage are compared with.
    pcModeSel->AddPage(TabSheet1, tr("局域网"), LanPageIcon());
    pcModeSel->AddPage(TabSheet2, tr("云遥控"), CloudPageIcon());

    // The item positions 0 to 2 are the values that KeyType is cast from and to.
    rgKeyMode = new RadioGroup(tr("按键方式"), {tr("自锁"), tr("点动"), tr("按钮")}, this);

    cbChNum = new NamedComboBox(this);  // read out by its label, not only by the count
    cbChNum->addItems({"1", "2", "4", "8", "16"});
    // The list starts with no count selected; the caller selects one with findText.
    cbChNum->setCurrentIndex(-1);
    auto* channelRow = new QHBoxLayout;
    auto* channelLabel = new QLabel(tr("通道数量"), this);
    channelLabel->setBuddy(cbChNum);
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(cbChNum, 1);

    bbOK = new QPushButton(tr("确定"), this);
    // As the default button, OK is pressed by Enter from an edit box, so the checks still run.
    bbOK->setDefault(true);
    bbCancel = new QPushButton(tr("取消"), this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(bbOK);
    buttonRow->addWidget(bbCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(pcModeSel, 1);
    layout->addWidget(rgKeyMode);
    layout->addLayout(channelRow);
    layout->addSpacing(6);
    layout->addLayout(buttonRow);

    // OK goes through bbOKClick, which accepts only when the checks pass; Cancel rejects without
    // any checks.
    connect(bbOK, &QPushButton::clicked, this, &TForm2::bbOKClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The tab order and object names are set last, because both need every control to exist.
    SetTabOrder();
    NameControls();
}

// Object names are the control names, for tools and tests that look controls up.
void TForm2::NameControls() {
    pcModeSel->setObjectName("pcModeSel");
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2->setObjectName("TabSheet2");
    edtAddress->setObjectName("edtAddress");
    edtServer->setObjectName("edtServer");
    edtDevId->setObjectName("edtDevId");
    edtDevPwd->setObjectName("edtDevPwd");
    rgKeyMode->setObjectName("rgKeyMode");
    cbChNum->setObjectName("cbChNum");
    bbOK->setObjectName("bbOK");
    bbCancel->setObjectName("bbCancel");
}

QWidget* TForm2::BuildLanPage() {
    auto* page = new QWidget;
    edtAddress = new QLineEdit(page);
    // The validator is parented to its field, so it is deleted along with it.
    edtAddress->setValidator(new FieldFilter(LetterCase::kAsTyped, edtAddress));
    auto* label = new QLabel(tr("模块地址"), page);
    label->setBuddy(edtAddress);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label);
    layout->addWidget(edtAddress);
    layout->addStretch();
    return page;
}

QWidget* TForm2::BuildCloudPage() {
    auto* page = new QWidget;
    // Starts with the default server; the caller overwrites it with the stored value through
    // ShowStoredText.
    edtServer = new QLineEdit(
        QString::fromUtf8(settings::kDefaultCloudServer.data(),
                          static_cast<qsizetype>(settings::kDefaultCloudServer.size())),
        page);
    edtServer->setMaxLength(kServerMaxLength);
    edtServer->setValidator(new FieldFilter(LetterCase::kLower, edtServer));
    edtDevId = new QLineEdit(page);
    edtDevId->setMaxLength(kDeviceIdMaxLength);
    edtDevId->setValidator(new FieldFilter(LetterCase::kUpper, edtDevId));
    edtDevPwd = new QLineEdit(page);
    edtDevPwd->setValidator(new FieldFilter(LetterCase::kAsTyped, edtDevPwd));
    edtDevPwd->setMaxLength(kPasswordMaxLength);
    edtDevPwd->setEchoMode(QLineEdit::Password);
    edtDevPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    auto* layout = new QFormLayout(page);
    layout->addRow(tr("服务器"), edtServer);
    layout->addRow(tr("模块ID"), edtDevId);
    layout->addRow(tr("密码"), edtDevPwd);
    return page;
}

// Tab order: the key mode, the channel count, OK, Cancel, the page selectors, then the
// fields of the page shown (hidden fields are skipped).
void TForm2::SetTabOrder() {
    QList<QWidget*> chain;
    // Three entries, one for each key-mode item created in the constructor.
    for (int i = 0; i < 3; ++i) chain << rgKeyMode->Item(i);
    chain << cbChNum << bbOK << bbCancel << pcModeSel->PageButton(kLanPage)
          << pcModeSel->PageButton(kCloudPage) << edtAddress << edtServer << edtDevId << edtDevPwd;
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to the checked key mode, or to the first item when none is checked (an ItemIndex
    // of -1 becomes 0).
    rgKeyMode->Item(std::max(rgKeyMode->ItemIndex(), 0))->setFocus();
}

void TForm2::bbOKClick() {
    // Only the page shown is checked; the other page's fields are taken as they stand, untrimmed.
    if (pcModeSel->ActivePage() == kCloudPage) {
        // TrimField writes the trimmed text back, so the caller reads trimmed values after the
        // dialog is accepted.
        if (TrimField(edtServer).isEmpty()) return Refuse(tr("请输入服务器。"), edtServer);
        if (TrimField(edtDevId).isEmpty()) return Refuse(tr("请输入模块ID。"), edtDevId);
        // Counted as the bytes that are stored and sent: a full-width character typed with
        // an input method would make an ID the cloud client never uses.
        if (edtDevId->text().toUtf8().size() != kDeviceIdMaxLength)
            return Refuse(tr("输入的模块ID不正确。"), edtDevId);
    } else {
        const QString address = TrimField(edtAddress);
        if (address.isEmpty()) return Refuse(tr("请输入模块地址。"), edtAddress);
        // An address that can never reach a board would look like a dead board.
        if (!boardlink::IsBoardAddress(address.toStdString()))
            return Refuse(tr("模块地址不正确。"), edtAddress);
    }
    // Reached only when every check for the shown page has passed.
    accept();
}

// Limits are matched by field identity; any other field gets QLineEdit's default.
int TForm2::TypingLimit(const QLineEdit* field) const {
    if (field == edtServer) return kServerMaxLength;
    if (field == edtDevId) return kDeviceIdMaxLength;
    if (field == edtDevPwd) return kPasswordMaxLength;
    return kUnlimitedLength;
}

void TForm2::ShowStoredText(QLineEdit* field, const QString& text) {
    // Stored text longer than the typing limit would be cut by setText, so the limit is widened to
    // fit it. Example: a stored 8-character password raises the limit from 6 to 8.
    field->setMaxLength(std::max(TypingLimit(field), static_cast<int>(text.size())));
    field->setText(text);
}

// The message comes first; focus then returns to the field at fault and the dialog stays open.
void TForm2::Refuse(const QString& message, QLineEdit* field) {
    ShowMessageBox(this, QMessageBox::Information, message);
    field->setFocus();
}

}  // namespace panel
