// The Setup Merchant Parameters form: shows the live merchant parameter record with every data control
// disabled; OK checks the values and closes it (the caller then restarts the interfaces), Escape or the
// window's close cancel. Nothing is written to the parameter store. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <map>

#include "app/Layer.h"
#include "app/ui/FrameHooks.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class CDialogLayout;

class CSetupMerchantParametersDlg : public QDialog {
    Q_OBJECT

public:
    // The controls that carry an id, by that id.
    enum ControlId {
        kIdOk = 1,
        kIdUsePassword = 1002,
        kIdPassword = 1003,
        kIdCategory = 1004,
        kIdTerminalId = 1001,
        kIdMerchantId = 1009,
        kIdPhoneNumber = 1010,
        kIdCheckDigit = 1013,
        kIdPhoneLabel = 1029,
        kIdIpOnly = 1030,
        kIdIpWithDial = 1031,
        kIdDialOnly = 1032,
        kIdTransportGroup = 1033,
        kIdIpGroup = 1035,
        kIdTray = 1038,
        kIdDoNotConnect = 1039,
        kIdVerifyCertificate = 1040,
        kIdContactless = 1041,
        kIdTimeoutLabel = 1044,
        kIdTimeout = 1045,
        kIdComPortLabel = 1046,
        kIdComPort = 1047,
        kIdComPortUpDown = 1048,
        kIdDialPrefixLabel = 1049,
        kIdDialPrefix = 1050,
        kIdTimeoutUpDown = 1051,
        kIdSecondsLabel = 1052,
        kIdCustomerActivated = 1055,
    };
    static constexpr int kPasswordLimit = 12;

    // The form of the record that `params` reads (read once, when the form opens).
    explicit CSetupMerchantParametersDlg(ParamSource params, QWidget* parent = nullptr);
    ~CSetupMerchantParametersDlg() override;

    // The control of an id, or nullptr.
    QWidget* Control(int id) const;
    // The labels, group boxes and check texts as they stand, in the order of the form's table.
    QStringList Texts() const;

    // Shows the message of a failed check (tests replace the message box).
    void SetMessageHandler(std::function<void(const QString&)> handler) { showMessage_ = std::move(handler); }

    // OK: the values back from the controls and checked; the dialog closes only when they pass.
    void accept() override;

private:
    struct Values {
        QString merchantId, terminalId, checkDigit;
        int category = -1;
        bool contactless = false, customerActivated = false, usePassword = false;
        QString password;
        bool doNotConnect = false, verifyCertificate = false, tray = false;
        int transport = -1;
        QString comPort, dialPrefix, phoneNumber, timeout;
    };

    void Build(const CDialogLayout& layout);
    void LoadFromParameters(const CParmFieldMap& params);
    void ToControls();
    void FromControls();
    template <typename T>
    T* Add(int id, T* control);

    ParamSource params_;
    Values values_;
    std::map<int, QWidget*> controls_;
    QStringList texts_;
    QButtonGroup* transport_ = nullptr;
    std::function<void(const QString&)> showMessage_;
};
