/*
 * The constructor builds the whole box once, and the two accessors read the texts back from the
 * labels it made. Positions are in dialog units, so the layout object has to exist before any size
 * or rectangle is asked for: it gives the dialog its font and measures the units from that font.
 * The dialog is the Qt parent of its labels and button and deletes them, so the two label pointers
 * it keeps own nothing.
 */
#include "app/ui/AboutDlg.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "app/ui/DialogLayout.h"
#include "app/ui/UiResources.h"

namespace {

constexpr char kCaption[] = "About";
constexpr int kDialogWidth = 235;
constexpr int kDialogHeight = 198;

// A path that cannot be loaded gives a null pixmap and an empty label, with no error raised here.
QLabel* Picture(QWidget* parent, const QString& resource, QRect at) {
    auto* picture = new QLabel(parent);
    picture->setPixmap(QPixmap(resource));
    picture->setGeometry(at);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return picture;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    InitUiResources();
    setWindowTitle(QString::fromLatin1(kCaption));
    // A caption without a system menu: OK (or Escape) is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const CDialogLayout layout(this);
    setFixedSize(layout.Size(kDialogWidth, kDialogHeight));

    // White background; the static texts blue on it.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // The button's right edge is at 196 + 32 = 228 units, 7 short of the dialog's 235, matching
    // the 7 above it.
    ok->setGeometry(layout.Rect(196, 7, 32, 14));
    ok->setDefault(true);
    ok->setPalette(QPalette());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    Picture(this, QStringLiteral(":/ui/about-banner.png"), layout.Rect(51, 27, 133, 22))
        ->setObjectName("ctl1002");
    Picture(this, QStringLiteral(":/ui/about-mark.png"), layout.Rect(90, 75, 55, 15))
        ->setObjectName("ctl1004");

    notice_ = new QLabel(this);
    notice_->setObjectName("ctl1015");
    notice_->setGeometry(layout.Rect(26, 99, 182, 49));
    notice_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    notice_->setWordWrap(true);
    // Otherwise Qt would guess from the content whether the text is markup.
    notice_->setTextFormat(Qt::PlainText);
    notice_->setText(QString::fromLatin1(kDescriptionText) + QStringLiteral("\r\n\r\n") +
                     QString::fromLatin1(kNoticeText));

    version_ = new QLabel(this);
    version_->setObjectName("ctl1021");
    version_->setGeometry(layout.Rect(31, 177, 173, 8));
    version_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    version_->setText(QString::fromLatin1(kVersionText));
    ok->setFocus();
}

QString CAboutDlg::NoticeShown() const {
    return notice_->text();
}

QString CAboutDlg::VersionShown() const {
    return version_->text();
}
