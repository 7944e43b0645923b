// The About box: the server's version text and the maker's pictures and notice, blue on white, closed by OK
// (or Escape). GUI thread only.
#pragma once

#include <QDialog>

#include "app/Layer.h"

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kVersionText[] = "5.07.20-0001";
    static constexpr char kDescriptionText[] = "KTX Quillon: the Corvane card payment server for WorldPay";
    static constexpr char kNoticeText[] =
        "Copyright (C) Keltrix Applications. All rights reserved. This program is protected by copyright "
        "law; "
        "copying or distributing it without permission is not allowed.";

    explicit CAboutDlg(QWidget* parent = nullptr);

    // The texts as shown: control 1015 (description, an empty line, notice) and control 1021 (version).
    QString NoticeShown() const;
    QString VersionShown() const;

private:
    QLabel* notice_;
    QLabel* version_;
};
