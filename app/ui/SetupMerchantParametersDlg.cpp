/*
 * Builds the merchant parameter form from fixed positions and carries the record's values through
 * it. The constructor lays out the controls, reads the parameter source, turns the record into a
 * plain set of values and puts those into the controls; OK reads the controls back into the same
 * set and checks it before closing. Controls are found through a map by id, and the transfer steps
 * cast what they find without a check. Build must therefore run first and give each id the control
 * type those steps expect.
 */
#include "app/ui/SetupMerchantParametersDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "app/ui/DialogLayout.h"
#include "app/ui/UpDownControl.h"

namespace {

constexpr char kCaption[] = "Setup Merchant Parameters";
constexpr char kPasswordTooLong[] = "Please enter no more than 12 characters.";
// In dialog units, not pixels; CDialogLayout converts them.
constexpr int kDialogWidth = 451;
constexpr int kDialogHeight = 285;
// An entry's position is its stored category number, 0 to 4, because the combo box index serves as
// the value. Adding an entry also means widening the range check in LoadFromParameters.
const char* const kCategories[] = {"Retail", "Restaurant", "Grocery", "Moto", "eCommerce"};

// The merchant parameters the form shows, by number.
enum : int32_t {
    kMerchantId = 1,
    kTerminalId = 2,
    kCheckDigit = 3,
    kCategory = 4,
    kContactless = 5,
    kCustomerActivated = 6,
    kUsePassword = 7,
    kPassword = 8,
    kDoNotConnect = 9,
    kVerifyCertificate = 10,
    kTray = 11,
    kTransport = 12,
    kComPort = 13,
    kDialPrefix = 14,
    kPhoneNumber = 15,
    kTimeout = 16,
};

QString Text(const CParmFieldMap& params, int32_t number) {
    return QString::fromStdString(params.GetValueText(number));
}

// Only the exact text "Y" counts: "y", "N" and an empty text all read as no.
bool IsYes(const CParmFieldMap& params, int32_t number) {
    return params.GetValueText(number) == "Y";
}

}  // namespace

// The order matters: the text fits come before Size and Build, which use the resulting units, and
// the controls must exist before ToControls fills them.
CSetupMerchantParametersDlg::CSetupMerchantParametersDlg(ParamSource params, QWidget* parent)
    : QDialog(parent), params_(std::move(params)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    // Caption and system menu; no help button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    CDialogLayout layout(this);
    // The longest texts set the width of a dialog unit, so that every label and check text shows whole.
    const int mark = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                     style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // Each number is the width in units that Build gives the same text, 111 for this label, so the
    // two have to change together.
    layout.FitText(QStringLiteral("WorldPay Authorization Phone Number"), 111);
    layout.FitText(QStringLiteral("Connect Timeout to WorldPay"), 78);
    layout.FitText(QStringLiteral("Go To System Tray when Minimized."), 133, mark);
    layout.FitText(QStringLiteral("Do Not Connect to Host on Startup"), 126, mark);
    layout.FitText(QStringLiteral("Customer Activated Terminal"), 107, mark);
    layout.FitText(QStringLiteral("IP with DIAL Backup"), 82, mark);
    setFixedSize(layout.Size(kDialogWidth, kDialogHeight));
    Build(layout);
    // accept() calls whatever is stored here without testing it, so a replacement handler must not
    // be empty.
    showMessage_ = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    // Without a source the form opens on a default-built record.
    LoadFromParameters(params_ ? params_() : CParmFieldMap());
    ToControls();
}

CSetupMerchantParametersDlg::~CSetupMerchantParametersDlg() = default;

QWidget* CSetupMerchantParametersDlg::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QStringList CSetupMerchantParametersDlg::Texts() const {
    return texts_;
}

// Files a control under its id and names it after that id, for example ctl1003. Id 0 marks a
// control that is not looked up later, so it stays out of the map. Using an id twice would replace
// the earlier entry. The map does not own the controls; they are children of the form and deleted
// with it. Returning the pointer with its own type lets the caller go on setting it up.
template <typename T>
T* CSetupMerchantParametersDlg::Add(int id, T* control) {
    if (id != 0) {
        controls_[id] = control;
        control->setObjectName(QStringLiteral("ctl%1").arg(id));
    }
    return control;
}

void CSetupMerchantParametersDlg::Build(const CDialogLayout& layout) {
    // The controls in the order of the form's table, so that later ones lie above the group boxes.
    // Every control but the group boxes, the labels without id and OK starts disabled.
    auto group = [&](int id, const char* text, QRect at) {
        auto* box = Add(id, new QGroupBox(QString::fromLatin1(text), this));
        box->setGeometry(at);
        // Read back from the control, so the list holds the text as the control has it.
        texts_ << box->title();
    };
    auto label = [&](int id, const char* text, QRect at) {
        auto* shown = Add(id, new QLabel(QString::fromLatin1(text), this));
        shown->setGeometry(at);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        shown->setEnabled(id == 0);
        texts_ << shown->text();
    };
    auto edit = [&](int id, bool digitsOnly, QRect at) {
        auto* field = Add(id, new QLineEdit(this));
        field->setGeometry(at);
        // A validator checks typing only; values put in by the form are shown as they are stored.
        if (digitsOnly)
            field->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
        field->setEnabled(false);
        return field;
    };
    auto check = [&](int id, const char* text, QRect at) {
        auto* box = Add(id, new QCheckBox(QString::fromLatin1(text), this));
        box->setGeometry(at);
        box->setEnabled(false);
        texts_ << box->text();
    };
    // The buddy edit is looked up by id, so its edit() call must come before the upDown() call
    // that names it.
    auto upDown = [&](int id, int buddy, int lowest, int highest, QRect at) {
        auto* arrows = Add(id, new CUpDownControl(static_cast<QLineEdit*>(Control(buddy)), this));
        arrows->setGeometry(at);
        arrows->SetRange(lowest, highest);
        arrows->setEnabled(false);
    };

    group(0, "WorldPay Merchant Information", layout.Rect(6, 5, 435, 105));
    // Inside the box above by position only: both are children of the form, so their rectangles
    // share the form's origin.
    group(0, "Parameters", layout.Rect(14, 15, 419, 84));
    label(0, "Merchant\r\nID", layout.Rect(24, 26, 39, 17));
    edit(kIdMerchantId, true, layout.Rect(24, 46, 89, 14));
    label(0, "Terminal\r\nID", layout.Rect(147, 25, 31, 17));
    edit(kIdTerminalId, true, layout.Rect(147, 45, 41, 14));
    label(0, "Check\r\nDigit", layout.Rect(217, 25, 33, 17));
    edit(kIdCheckDigit, true, layout.Rect(217, 45, 37, 14));
    label(0, "Merchant\r\nCategory", layout.Rect(285, 25, 33, 17));
    auto* category = Add(kIdCategory, new QComboBox(this));
    for (const char* item : kCategories) category->addItem(QString::fromLatin1(item));
    // Position and width come from the table, but the height is the style's own hint, so Size is
    // asked for a width alone.
    category->setGeometry(QRect(layout.Rect(285, 45, 102, 14).topLeft(),
                                QSize(layout.Size(102, 0).width(), category->sizeHint().height())));
    category->setEnabled(false);
    check(kIdContactless, "Contactless Capable", layout.Rect(24, 64, 93, 10));
    check(kIdCustomerActivated, "Customer Activated Terminal", layout.Rect(24, 76, 107, 10));
    check(kIdDoNotConnect, "Do Not Connect to Host on Startup", layout.Rect(147, 64, 126, 10));
    check(kIdVerifyCertificate, "Verify SSL Certificate", layout.Rect(147, 76, 108, 10));
    check(kIdTray, "Go To System Tray when Minimized.", layout.Rect(285, 64, 133, 10));

    group(0, "Dial Information", layout.Rect(6, 119, 246, 57));
    label(kIdComPortLabel, "Comm Port", layout.Rect(16, 137, 35, 8));
    edit(kIdComPort, false, layout.Rect(16, 147, 40, 16));
    upDown(kIdComPortUpDown, kIdComPort, 1, 255, layout.Rect(63, 147, 11, 14));
    label(kIdDialPrefixLabel, "Dial Prefix ", layout.Rect(78, 137, 34, 8));
    edit(kIdDialPrefix, false, layout.Rect(78, 147, 40, 16));
    label(kIdPhoneLabel, "WorldPay Authorization Phone Number", layout.Rect(125, 137, 111, 8));
    edit(kIdPhoneNumber, true, layout.Rect(125, 147, 100, 16));

    group(0, "Corvane Information", layout.Rect(264, 119, 178, 80));
    check(kIdUsePassword, "Use Client / Server Password", layout.Rect(286, 132, 109, 10));
    // Shown as dots: the form is on a shop's counter screen.
    edit(kIdPassword, false, layout.Rect(283, 144, 115, 18))->setEchoMode(QLineEdit::Password);

    // The choices start below the frame's title and top line.
    group(kIdTransportGroup, "Transport ", layout.Rect(5, 185, 177, 49));
    // Ties the three radio buttons together and has no look of its own. Its button ids are the
    // transport values: 0 for IP only, 1 for IP with dial backup, 2 for dial only.
    transport_ = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
        QRect at;
    } radios[] = {
        {kIdIpOnly, "IP Only", layout.Rect(56, 198, 39, 10)},
        {kIdIpWithDial, "IP with DIAL Backup", layout.Rect(56, 209, 82, 10)},
        {kIdDialOnly, "DIAL Only", layout.Rect(56, 220, 48, 10)},
    };
    for (int index = 0; index < 3; ++index) {
        auto* radio = Add(radios[index].id, new QRadioButton(QString::fromLatin1(radios[index].text), this));
        radio->setGeometry(radios[index].at);
        radio->setEnabled(false);
        // The explicit id is needed: Qt would otherwise assign negative ids, and checkedId() would
        // no longer give the transport value.
        transport_->addButton(radio, index);
        texts_ << radio->text();
    }

    group(kIdIpGroup, "IP Connection  Information", layout.Rect(5, 240, 178, 37));
    label(kIdTimeoutLabel, "Connect Timeout to WorldPay", layout.Rect(7, 257, 78, 8));
    edit(kIdTimeout, false, layout.Rect(92, 253, 40, 16));
    label(kIdSecondsLabel, "Seconds.", layout.Rect(136, 257, 31, 8));
    upDown(kIdTimeoutUpDown, kIdTimeout, 3, 40, layout.Rect(168, 254, 11, 14));

    auto* ok = Add(kIdOk, new QPushButton(QStringLiteral("OK"), this));
    ok->setGeometry(layout.Rect(209, 234, 50, 14));
    ok->setDefault(true);
    // The data fields are disabled and cannot take the focus, so it goes to OK.
    ok->setFocus();
    // accept is virtual, so the click runs this class's version with its password check, not the
    // plain QDialog one.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CSetupMerchantParametersDlg::LoadFromParameters(const CParmFieldMap& params) {
    Values& v = values_;
    v.merchantId = Text(params, kMerchantId);
    v.terminalId = Text(params, kTerminalId);
    v.checkDigit = Text(params, kCheckDigit);
    v.usePassword = IsYes(params, kUsePassword);
    // Taken over only when its use is switched on; otherwise the field stays empty even if the
    // record holds a password.
    if (v.usePassword) v.password = Text(params, kPassword);
    v.verifyCertificate = IsYes(params, kVerifyCertificate);
    v.contactless = IsYes(params, kContactless);
    v.customerActivated = IsYes(params, kCustomerActivated);
    v.tray = IsYes(params, kTray);
    v.doNotConnect = IsYes(params, kDoNotConnect);
    const int32_t category = params.GetIntValue(kCategory);
    // Numbers without an entry in the list fall back to 0, Retail: 4 stays eCommerce, while 5 and
    // -1 become 0.
    v.category = category >= 0 && category <= 4 ? category : 0;
    const int32_t transport = params.GetIntValue(kTransport);
    // Anything but 1 or 2 becomes 0, so a stored 3 shows as IP Only. ToControls relies on this,
    // since button() returns null for an id the group does not have.
    v.transport = transport == 1 || transport == 2 ? transport : 0;
    v.comPort = Text(params, kComPort);
    v.dialPrefix = Text(params, kDialPrefix);
    v.phoneNumber = Text(params, kPhoneNumber);
    v.timeout = Text(params, kTimeout);
}

// Call only after LoadFromParameters: the -1 that transport starts with matches no radio button.
void CSetupMerchantParametersDlg::ToControls() {
    const Values& v = values_;
    auto setText = [this](int id, const QString& text) {
        static_cast<QLineEdit*>(Control(id))->setText(text);
    };
    auto setCheck = [this](int id, bool on) { static_cast<QCheckBox*>(Control(id))->setChecked(on); };
    setText(kIdPassword, v.password);
    setCheck(kIdUsePassword, v.usePassword);
    static_cast<QComboBox*>(Control(kIdCategory))->setCurrentIndex(v.category);
    setText(kIdMerchantId, v.merchantId);
    setText(kIdTerminalId, v.terminalId);
    // The group is exclusive, so checking one button clears the others.
    transport_->button(v.transport)->setChecked(true);
    setText(kIdComPort, v.comPort);
    setText(kIdDialPrefix, v.dialPrefix);
    setText(kIdPhoneNumber, v.phoneNumber);
    setText(kIdTimeout, v.timeout);
    setCheck(kIdTray, v.tray);
    setCheck(kIdDoNotConnect, v.doNotConnect);
    setCheck(kIdVerifyCertificate, v.verifyCertificate);
    setText(kIdCheckDigit, v.checkDigit);
    setCheck(kIdCustomerActivated, v.customerActivated);
    setCheck(kIdContactless, v.contactless);
}

// The counterpart of ToControls; a new field needs a line in both, and one in LoadFromParameters.
// Disabled controls keep their text and state, so they are read like any others.
void CSetupMerchantParametersDlg::FromControls() {
    Values& v = values_;
    auto text = [this](int id) { return static_cast<QLineEdit*>(Control(id))->text(); };
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    v.password = text(kIdPassword);
    v.usePassword = checked(kIdUsePassword);
    v.category = static_cast<QComboBox*>(Control(kIdCategory))->currentIndex();
    v.merchantId = text(kIdMerchantId);
    v.terminalId = text(kIdTerminalId);
    // checkedId() would be -1 with nothing checked, but ToControls has checked one button by now.
    v.transport = transport_->checkedId();
    v.comPort = text(kIdComPort);
    v.dialPrefix = text(kIdDialPrefix);
    v.phoneNumber = text(kIdPhoneNumber);
    v.timeout = text(kIdTimeout);
    v.tray = checked(kIdTray);
    v.doNotConnect = checked(kIdDoNotConnect);
    v.verifyCertificate = checked(kIdVerifyCertificate);
    v.checkDigit = text(kIdCheckDigit);
    v.customerActivated = checked(kIdCustomerActivated);
    v.contactless = checked(kIdContactless);
}

// Copies the controls first, so the check sees what the form shows now. A failed check returns
// without reaching QDialog::accept(), which is what keeps the form open.
void CSetupMerchantParametersDlg::accept() {
    FromControls();
    // The password's limit is checked here, not by a maximum length on the edit, which would silently cut a
    // longer stored password when the form puts it in.
    if (values_.password.size() > kPasswordLimit) {
        // Twelve characters pass and thirteen bring this message, also when the long password came
        // from the record.
        showMessage_(QString::fromLatin1(kPasswordTooLong));
        Control(kIdPassword)->setFocus();
        return;
    }
    // Ends the dialog with the result Accepted, by which a caller can tell OK from a cancel.
    QDialog::accept();
}
