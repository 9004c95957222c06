/*
 * Builds the about dialog and the rich text inside it. The list of sections supplies titles and
 * file names, each file is read with a size and encoding check, and what passes is escaped and
 * appended to one HTML string that the dialog's text browser shows. The dialog is created on
 * demand and kept as a single instance until it is closed. It uses widgets and the application
 * palette, so it needs a QApplication and the GUI thread.
 */
#include "app/LicensePanel.h"

#include "symbols/AppIcon.h"
#include "symbols/SystemSymbol.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <optional>

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION must name the program's version"
#endif

namespace LicensePanel {

namespace {

constexpr qint64 kLicenceLimit = 256 * 1024; // far above the longest text we ship

struct Link {
    const char* name;
    const char* url;
};

// Both strings go into the markup unescaped, so they must be plain Latin-1 literals without HTML
// special characters.
QString link(const Link& l) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(l.url), QLatin1String(l.name));
}

// Gives nothing for a file that can't be opened, is over the limit or isn't valid UTF-8; an empty
// file still gives an empty string, so its heading appears.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLicenceLimit)
        return std::nullopt;
    // Asking for one byte more than the limit shows a file that holds more than size() reported:
    // 262145 bytes read means too long, 262144 is still accepted.
    const QByteArray bytes = file.read(kLicenceLimit + 1);
    if (bytes.size() > kLicenceLimit)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

} // namespace

const std::vector<Section>& sections() {
    static const std::vector<Section> list = {
        {QStringLiteral("Korvane Tobbin のライセンス"), QStringLiteral("LICENSE.txt")},
        {QStringLiteral("Qt のライセンス"), QStringLiteral("Qt-LICENSE.txt")},
        {QStringLiteral("Tesseract のライセンス"), QStringLiteral("Tesseract-LICENSE.txt")},
        {QStringLiteral("Leptonica のライセンス"), QStringLiteral("Leptonica-LICENSE.txt")},
        {QStringLiteral("nlohmann/json のライセンス"), QStringLiteral("nlohmann-json-LICENSE.txt")},
        {QStringLiteral("xcb のライセンス"), QStringLiteral("xcb-LICENSE.txt")},
        {QStringLiteral("xkbcommon のライセンス"), QStringLiteral("xkbcommon-LICENSE.txt")},
    };
    return list;
}

QString credits(const QString& folder) {
    const Link tesseract{"Tesseract", "https://github.com/tesseract-ocr/tesseract"};
    const Link leptonica{"Leptonica", "http://www.leptonica.org/"};
    const Link qt{"Qt", "https://www.qt.io/"};
    const Link json{"nlohmann/json", "https://github.com/nlohmann/json"};
    const Link xcb{"xcb", "https://xcb.freedesktop.org/"};
    const Link xkbcommon{"xkbcommon", "https://xkbcommon.org/"};
    const QPalette palette = QApplication::palette();
    // The colour is written into the markup as #rrggbb when the text is built, so a later palette
    // change doesn't reach a panel that is already open.
    const QString secondary = palette.color(QPalette::PlaceholderText).name();

    QString html =
        QStringLiteral("<p align=\"center\">文字認識に %1 と %2、画面に %3 を使っています。"
                       "<br>設定の読み書きに %4、ショートカットに %5 と %6 "
                       "を使っています。</p>")
            .arg(link(tesseract), link(leptonica), link(qt), link(json), link(xcb),
                 link(xkbcommon));
    for (const auto& section : sections()) {
        const auto text = readText(folder + QLatin1Char('/') + section.file);
        if (!text)
            continue;
        html += QStringLiteral("<p><b>%1</b></p>").arg(section.title.toHtmlEscaped());
        // Both values go in through one arg call, which replaces in a single pass, so a %1 inside
        // a licence text stays as written. pre-wrap keeps the text's own line breaks.
        html +=
            QStringLiteral("<p style=\"white-space: pre-wrap; color: %1; font-size: small\">%2</p>")
                .arg(secondary, text->trimmed().toHtmlEscaped());
    }
    return html;
}

QDialog* create(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Korvane Tobbinについて"));
    auto* layout = new QVBoxLayout(dialog);

    auto* icon = new QLabel(dialog);
    icon->setPixmap(appIcon(64, dialog->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Korvane Tobbin"), dialog);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* version =
        new QLabel(QStringLiteral("バージョン %1").arg(QStringLiteral(KORVANE_VERSION)), dialog);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);

    auto* text = new QTextBrowser(dialog);
    text->setOpenExternalLinks(true);
    text->setHtml(credits());
    text->setMinimumSize(480, 300);
    layout->addWidget(text, 1);

    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(560, 560);
    return dialog;
}

void show() {
    static QPointer<QDialog> panel;
    // WA_DeleteOnClose destroys the dialog once it is closed and QPointer then turns null, so the
    // next call builds a fresh one instead of using a dangling pointer.
    if (!panel) {
        panel = create();
        panel->setAttribute(Qt::WA_DeleteOnClose);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace LicensePanel
