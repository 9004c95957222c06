// The settings form driven through its controls, as a user would, on the offscreen platform.
#include "settings_ui/SettingsView.h"

#include "appmodel/AppModel.h"
#include "capture/LanguagePackage.h"
#include "settings_ui/ActivityIndicator.h"
#include "settings_ui/AvailabilityRow.h"
#include "settings_ui/ExternalServiceSection.h"
#include "settings_ui/FeedbackSection.h"
#include "settings_ui/OverviewSection.h"
#include "settings_ui/SegmentedPicker.h"
#include "settings_ui/ShortcutRecorder.h"
#include "settings_ui/ShortcutSection.h"
#include "settings_ui/StartupSection.h"
#include "settings_ui/StatusText.h"
#include "support/QtTestMain.h"
#include "support/TempDir.h"
#include "system/LoginItemController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <fstream>
#include <gtest/gtest.h>

namespace {

class NoLoginItems : public LoginItemService {
public:
    LoginItemState state() const override { return LoginItemState::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
    void openSettings() override {}
};

// Reads Qt's key and modifiers as a shortcut; only a press with Control or Super is one.
std::optional<Shortcut> readKey(const QKeyEvent& event) {
    const auto mods = event.modifiers();
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return std::nullopt;
    Shortcut s;
    s.keyCode = static_cast<uint32_t>(event.key());
    s.modifiers = (mods & Qt::ControlModifier ? Shortcut::controlKey : 0) |
                  (mods & Qt::ShiftModifier ? Shortcut::shiftKey : 0);
    s.label = QKeySequence(event.keyCombination()).toString().toStdString();
    return s;
}

QString str(const std::string& s) {
    return QString::fromStdString(s);
}

QStringList items(const QComboBox* box) {
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i);
    return all;
}

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

OCRSettings withBackend(OCRBackend backend) {
    OCRSettings s;
    s.backend = backend;
    return s;
}

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() {
        model.saveAction = [this] { ++saves; };
        model.recordingAction = [this](bool on) { recordingActions.push_back(on); };
        model.shortcutAction = [this](std::optional<Shortcut> s) { shortcuts.push_back(s); };
        QObject::connect(checker.get(), &AvailabilityChecker::stateChanged,
                         [this](const AvailabilityState& s) { starts += s.isChecking() ? 1 : 0; });
    }
    // A check still running on the pool reads `found`: it must end before the fixture does.
    ~SettingsViewTest() override {
        checker->cancel();
        QThreadPool::globalInstance()->waitForDone();
    }

    SettingsView& open(const OCRSettings& settings = {}) {
        model.setSettings(settings);
        starts = 0;
        SettingsView::Options options;
        options.supportedLanguages = [] { return std::vector<std::string>{"ja-JP", "en-US"}; };
        options.readShortcut = readKey;
        options.lastSaveError = [this] { return saveError; };
        view = std::make_unique<SettingsView>(model, options);
        view->resize(SettingsView::formWidth, view->contentHeight());
        view->show();
        return *view;
    }

    // Runs one check whose outcome is `found`, and waits for it to be shown.
    void discover(BackendDiscovery discovery) {
        {
            std::lock_guard lock(foundLock);
            found = std::move(discovery);
        }
        checker->cancel();
        checker->start(model.settings());
        QTRY_VERIFY_WITH_TIMEOUT(model.availabilityState().discovery.has_value(), 10000);
    }

    std::mutex foundLock;
    BackendDiscovery found;
    std::optional<OCRError> failure; // thrown by the check instead, while set
    std::shared_ptr<AvailabilityChecker> checker = std::make_shared<AvailabilityChecker>(
        30, 0, [this](const OCRSettings&, std::shared_ptr<Cancellation>, const auto&) {
            std::lock_guard lock(foundLock);
            if (failure)
                throw *failure;
            return found;
        });
    AppModel model{OCRSettings(),
                   std::make_shared<LoginItemController>(std::make_shared<NoLoginItems>()), true, 0,
                   checker};
    int saves = 0;
    int starts = 0;
    std::optional<std::string> saveError;
    std::vector<bool> recordingActions;
    std::vector<std::optional<Shortcut>> shortcuts;
    std::unique_ptr<SettingsView> view;
};

} // namespace

// The external-service section follows the backend: absent for the local recogniser, bound to
// the chosen CLI's path and naming its provider otherwise.
TEST_F(SettingsViewTest, SectionsFollowTheBackend) {
    struct Case {
        OCRBackend backend;
        bool external;
        QString footer;
        QString consent;
    } cases[] = {
        {OCRBackend::vision, false, "画像はこのコンピュータ内で処理し、外部へは送信しません。", ""},
        {OCRBackend::codex, true, "OpenAIのCLIに、選択範囲の画像を送って認識します。",
         "選択範囲の画像をOpenAIへ送信"},
        {OCRBackend::claude, true, "AnthropicのCLIに、選択範囲の画像を送って認識します。",
         "選択範囲の画像をAnthropicへ送信"},
    };
    OCRSettings settings;
    settings.codexPath = "/x/codex";
    settings.claudePath = "/y/claude";
    SettingsView& form = open(settings);
    ExternalServiceSection* external = form.externalService();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.backend));
        choose(form.recognition()->backendPicker(), str(title(c.backend)));
        EXPECT_EQ(model.settings().backend, c.backend);
        EXPECT_EQ(external->isVisible(), c.external);
        EXPECT_EQ(form.recognition()->footer()->text(), c.footer);
        if (!c.external)
            continue;
        EXPECT_EQ(external->header()->text(), str(title(c.backend)));
        EXPECT_EQ(external->consentToggle()->text(), c.consent);
        EXPECT_EQ(external->pathField()->text(),
                  c.backend == OCRBackend::codex ? "/x/codex" : "/y/claude");
    }
}

// Every change is saved once; the availability check restarts exactly when the backend, the
// selected CLI's path or the languages change.
TEST_F(SettingsViewTest, SavesEachChangeAndRechecksOnlyForBackendPathAndLanguages) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    auto* external = form.externalService();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool recheck;
    } steps[] = {
        {"language", [&] { choose(form.recognition()->languagePicker(), "英語"); }, true},
        {"consent", [&] { external->consentToggle()->click(); }, false},
        {"time limit", [&] { choose(external->timeLimitPicker(), "180秒"); }, false},
        {"backend", [&] { choose(form.recognition()->backendPicker(), "Claude Code CLI"); }, true},
        {"other CLI's path",
         [&] {
             OCRSettings s = model.settings();
             s.codexPath = "/elsewhere/codex";
             model.setSettings(s);
         },
         false},
        {"preview", [&] { form.feedback()->previewToggle()->click(); }, false},
        {"same settings again", [&] { model.setSettings(model.settings()); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int savesBefore = saves, startsBefore = starts;
        step.act();
        EXPECT_EQ(starts - startsBefore, step.recheck ? 1 : 0);
        EXPECT_EQ(saves - savesBefore, std::string(step.what) == "same settings again" ? 0 : 1);
    }

    // Typing a path saves and rechecks after every character.
    external->pathField()->setFocus();
    const int savesBefore = saves, startsBefore = starts;
    QTest::keyClicks(external->pathField(), "/cl");
    EXPECT_EQ(saves - savesBefore, 3);
    EXPECT_EQ(starts - startsBefore, 3);
    EXPECT_EQ(model.settings().claudePath, OCRSettings().claudePath + "/cl");
}

// Only the first language decides the choice shown; a choice writes its whole list.
TEST_F(SettingsViewTest, LanguageChoiceBothWays) {
    const struct {
        std::vector<std::string> stored;
        QString shown;
    } reads[] = {
        {{"ja-JP"}, "日本語 + 英語"},
        {{"fr-FR", "ja-JP"}, "英語"},
        {{}, "英語"},
        {{"zh-Hant", "en-US"}, "繁体字中国語 + 英語"},
    };
    SettingsView& form = open();
    QComboBox* picker = form.recognition()->languagePicker();
    for (const auto& r : reads) {
        OCRSettings s = model.settings();
        s.languages = r.stored;
        model.setSettings(s);
        EXPECT_TRUE(picker->currentText().startsWith(r.shown))
            << picker->currentText().toStdString();
    }
    const struct {
        QString option;
        std::vector<std::string> written;
    } writes[] = {
        {"英語", {"en-US"}},
        {"韓国語 + 英語", {"ko-KR", "en-US"}},
        {"簡体字中国語 + 英語", {"zh-Hans", "en-US"}},
        {"日本語 + 英語", {"ja-JP", "en-US"}},
    };
    for (const auto& w : writes) {
        const int index = picker->findText(w.option, Qt::MatchStartsWith);
        ASSERT_GE(index, 0);
        emit picker->activated(index);
        EXPECT_EQ(model.settings().languages, w.written);
    }
    // Korean is not installed here: offered with the reason, and the reason shows once chosen.
    EXPECT_EQ(picker->itemText(4), "韓国語 + 英語（モデル未導入）");
    emit picker->activated(4);
    EXPECT_TRUE(form.recognition()->languageProblem()->isVisible());
    const QString missing = "Tesseractでは言語 ko-KR を利用できません。「sudo apt install "
                            "tesseract-ocr-kor」で追加できます。";
    EXPECT_EQ(form.recognition()->languageProblem()->text(), missing);
    // The check that fails for the same reason says it in its row: the footer steps back.
    failure = missingLanguage("ko-KR");
    checker->cancel();
    checker->start(model.settings());
    QTRY_COMPARE_WITH_TIMEOUT(form.recognition()->availability()->message()->text(), missing,
                              10000);
    EXPECT_FALSE(form.recognition()->languageProblem()->isVisible());
    emit picker->activated(0);
    EXPECT_FALSE(form.recognition()->languageProblem()->isVisible());
}

// A stored model that no check has listed stays visible and selected; the picker is usable only
// once a check has listed models.
TEST_F(SettingsViewTest, ModelPickerKeepsAnUncheckedChoice) {
    OCRSettings settings = withBackend(OCRBackend::codex);
    settings.codexModel = "gpt-b";
    SettingsView& form = open(settings);
    QComboBox* picker = form.externalService()->modelPicker();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(items(picker), QStringList({"CLIの既定モデル", "保存済み・未確認：gpt-b"}));
    EXPECT_EQ(picker->currentText(), "保存済み・未確認：gpt-b");

    discover({"ok", {{"gpt-a", "GPT A", true}, {"gpt-b", "GPT B", false}}, false, ""});
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(items(picker), QStringList({"CLIの既定モデル", "GPT A", "GPT B"}));
    EXPECT_EQ(picker->currentText(), "GPT B");

    emit picker->activated(0);
    EXPECT_EQ(model.settings().codexModel, "");
    EXPECT_EQ(picker->currentText(), "CLIの既定モデル");
    EXPECT_EQ(model.settings().claudeModel, "");
}

// Fast mode can be switched on only when the selected model has a Fast tier, and switched off
// always; switching it off clears the one cost consent.
TEST_F(SettingsViewTest, FastToggleEnabling) {
    OCRSettings settings = withBackend(OCRBackend::claude);
    SettingsView& form = open(settings);
    QCheckBox* fast = form.externalService()->fastToggle();
    EXPECT_FALSE(fast->isEnabled());

    discover({"ok", {{"a", "A", true, "priority"}, {"b", "B", false}}, true, ""});
    EXPECT_TRUE(fast->isEnabled());
    fast->click();
    EXPECT_TRUE(model.settings().claudeFast);
    EXPECT_TRUE(model.settings().fastCostConsent);

    emit form.externalService()->modelPicker()->activated(2); // B, without a Fast tier
    EXPECT_EQ(model.settings().claudeModel, "b");
    EXPECT_TRUE(fast->isEnabled());
    fast->click();
    EXPECT_FALSE(model.settings().claudeFast);
    EXPECT_FALSE(model.settings().fastCostConsent);
    EXPECT_FALSE(fast->isEnabled());
}

// Consent off shows the orange line; a reason against Fast mode is shown as the check gave it.
TEST_F(SettingsViewTest, ExternalServiceFooters) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    auto* external = form.externalService();
    EXPECT_TRUE(external->consentFooter()->isVisible());
    EXPECT_FALSE(external->fastReasonFooter()->isVisible());
    external->consentToggle()->click();
    EXPECT_TRUE(model.settings().cloudConsent);
    EXPECT_FALSE(external->consentFooter()->isVisible());

    discover({"ok", {}, false, "<b>Fast</b>は使えません"});
    EXPECT_TRUE(external->fastReasonFooter()->isVisible());
    EXPECT_EQ(external->fastReasonFooter()->text(), "<b>Fast</b>は使えません");
    EXPECT_EQ(external->fastReasonFooter()->textFormat(), Qt::PlainText);
}

// A stored time limit that is none of the three choices is its own entry, in its place.
TEST_F(SettingsViewTest, TimeLimitKeepsAnOddStoredValue) {
    OCRSettings settings = withBackend(OCRBackend::codex);
    settings.timeout = 45;
    SettingsView& form = open(settings);
    QComboBox* limit = form.externalService()->timeLimitPicker();
    EXPECT_EQ(items(limit), QStringList({"30秒", "45秒", "90秒", "180秒"}));
    EXPECT_EQ(limit->currentText(), "45秒");
    choose(limit, "90秒");
    EXPECT_EQ(model.settings().timeout, 90);
    EXPECT_EQ(items(limit), QStringList({"30秒", "90秒", "180秒"}));
    EXPECT_EQ(limit->currentText(), "90秒");
}

// While a capture runs only the overview stays usable.
TEST_F(SettingsViewTest, CaptureDisablesEverythingBelowTheOverview) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    model.setBusy(true);
    for (QWidget* section :
         std::initializer_list<QWidget*>{form.recognition(), form.externalService(),
                                         form.shortcut(), form.feedback(), form.startup()})
        EXPECT_FALSE(section->isEnabled());
    EXPECT_TRUE(form.overview()->isEnabled());
    EXPECT_TRUE(form.overview()->cancelButton()->isVisible());
    EXPECT_FALSE(form.overview()->captureButton()->isVisible());
    AvailabilityRow* row = form.recognition()->availability();
    EXPECT_EQ(row->message()->text(), "認識の終了後に確認できます。");
    EXPECT_FALSE(row->button()->isEnabled());
    model.setBusy(false);
    EXPECT_TRUE(form.recognition()->isEnabled());
    EXPECT_TRUE(row->button()->isEnabled());
}

// The availability row: prompt, then checking with its notice and "中止", then the result with
// its time; the button restarts a running check.
TEST_F(SettingsViewTest, AvailabilityRowFollowsTheCheck) {
    SettingsView& form = open();
    AvailabilityRow* row = form.recognition()->availability();
    EXPECT_EQ(row->button()->text(), "利用可否を確認");
    EXPECT_EQ(row->symbolName(), "questionmark.circle");
    EXPECT_FALSE(row->detail()->isVisible());

    row->button()->click();
    EXPECT_TRUE(model.isChecking());
    EXPECT_EQ(row->button()->text(), "中止");
    EXPECT_EQ(row->detail()->text(), "30秒以内に終わらない場合は中止します。");
    EXPECT_EQ(row->symbolName(), "");
    row->button()->click();
    EXPECT_FALSE(model.isChecking());
    EXPECT_EQ(row->message()->text(), AvailabilityChecker::cancelledMessage);

    discover({"Tesseract 5", {}, false, ""});
    EXPECT_EQ(row->message()->text(), "Tesseract 5");
    EXPECT_EQ(row->symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(row->button()->text(), "再確認");
    EXPECT_TRUE(row->detail()->text().endsWith("に確認"));
}

// Consent is given to one provider: a switch to the other, or away and back, asks again.
TEST_F(SettingsViewTest, SwitchingTheProviderTakesConsentBack) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    auto* external = form.externalService();
    auto* backends = form.recognition()->backendPicker();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool consent;
    } steps[] = {
        {"tick for OpenAI", [&] { external->consentToggle()->click(); }, true},
        {"same provider again", [&] { choose(backends, str(title(OCRBackend::codex))); }, true},
        {"to Anthropic", [&] { choose(backends, str(title(OCRBackend::claude))); }, false},
        {"tick for Anthropic", [&] { external->consentToggle()->click(); }, true},
        {"to the local recogniser", [&] { choose(backends, str(title(OCRBackend::vision))); },
         false},
        {"back to Anthropic", [&] { choose(backends, str(title(OCRBackend::claude))); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(model.settings().cloudConsent, step.consent);
        if (external->isVisible()) {
            EXPECT_EQ(external->consentToggle()->isChecked(), step.consent);
        }
    }
}

// What the last capture said belongs to its backend: choosing another one starts afresh, while a
// running capture keeps its status.
TEST_F(SettingsViewTest, TheStatusFollowsTheBackend) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    auto* backends = form.recognition()->backendPicker();
    model.setStatus(QString::fromUtf8(OCRError::missingCLI("codex").what()));
    choose(backends, str(title(OCRBackend::vision)));
    EXPECT_EQ(model.status(), QString::fromUtf8(AppModel::initialStatus));

    model.setBusy(true);
    model.setStatus(QStringLiteral("文字を認識しています…"));
    model.setSettings(withBackend(OCRBackend::claude));
    EXPECT_EQ(model.status(), "文字を認識しています…");
    model.setBusy(false);
}

// Recording: the recorder prompts and holds the keyboard; Escape ends it without a shortcut,
// a combination is handed to the model; each change reaches the hotkey through recordingAction.
TEST_F(SettingsViewTest, RecorderRecordsAndEscapeCancels) {
    SettingsView& form = open();
    ShortcutSection* section = form.shortcut();
    RecorderField* field = section->recorder()->field();
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);

    section->changeButton()->click();
    EXPECT_TRUE(model.recording());
    EXPECT_EQ(recordingActions, std::vector<bool>{true});
    EXPECT_EQ(field->text(), "キーを入力…");
    EXPECT_EQ(section->changeButton()->text(), "中止");
    EXPECT_FALSE(form.overview()->captureButton()->isEnabled());
    EXPECT_EQ(section->footer()->text(),
              "CtrlまたはSuperを含むキーの組み合わせを押してください。Escで中止します。");
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);

    // A window command is consumed by the field and recorded instead.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &form);
    QSignalSpy closed(close, &QShortcut::activated);
    QTest::keyClick(field, Qt::Key_A); // no Control: beeps, goes on
    EXPECT_TRUE(model.recording());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(model.recording());
    EXPECT_TRUE(shortcuts.empty());
    EXPECT_EQ(recordingActions, (std::vector<bool>{true, false}));
    EXPECT_NE(field->text(), "キーを入力…");

    section->changeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closed.count(), 0);
    ASSERT_EQ(shortcuts.size(), 1u);
    ASSERT_TRUE(shortcuts[0]);
    EXPECT_EQ(shortcuts[0]->keyCode, static_cast<uint32_t>(Qt::Key_W));
    EXPECT_FALSE(model.recording());
    EXPECT_EQ(recordingActions, (std::vector<bool>{true, false, true, false}));

    // Idle, the field takes no keys.
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(shortcuts.size(), 1u);
}

// Without a tray the form says where the settings are and offers the only way to quit.
TEST_F(SettingsViewTest, WithoutATrayTheFormQuits) {
    int quits = 0;
    model.quitAction = [&] { ++quits; };
    SettingsView& form = open();
    OverviewSection* overview = form.overview();
    EXPECT_FALSE(overview->quitButton()->isVisible());
    EXPECT_FALSE(overview->noTrayHint()->isVisible());
    model.setTrayAvailable(false);
    EXPECT_TRUE(overview->quitButton()->isVisible());
    EXPECT_TRUE(overview->noTrayHint()->text().contains("korvane-tobbin --settings"));
    EXPECT_TRUE(overview->noTrayHint()->isVisible());
    overview->quitButton()->click();
    EXPECT_EQ(quits, 1);
    model.setTrayAvailable(true);
    EXPECT_FALSE(overview->quitButton()->isVisible());
}

// Where the settings name no CLI that exists, the form says which one runs instead.
TEST_F(SettingsViewTest, TheFoundCLIIsNamed) {
    TempDir home;
    std::filesystem::create_directories(home.path() / ".local/bin");
    const auto claude = home.path() / ".local/bin/claude";
    std::ofstream(claude) << "#!/bin/sh\n";
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PATH", (home.path() / "empty").c_str(), 1);
    OCRSettings settings = withBackend(OCRBackend::claude);
    settings.codexPath = (home.path() / "mine/codex").string();
    SettingsView& form = open(settings);
    QLabel* located = form.externalService()->locatedFooter();
    EXPECT_TRUE(located->isVisible());
    EXPECT_EQ(located->text(), "見つかった " + str(claude.string()) + " を使います。");
    choose(form.recognition()->backendPicker(), str(title(OCRBackend::codex)));
    EXPECT_FALSE(located->isVisible()); // no codex anywhere: the check says what to install
    ::setenv("HOME", oldHome.c_str(), 1);
    ::setenv("PATH", oldPath.c_str(), 1);
}

// The field shows the whole label, however many modifiers it names.
TEST_F(SettingsViewTest, TheRecorderShowsTheWholeLabel) {
    OCRSettings settings;
    settings.shortcut = Shortcut{17, 0x1B00, "⌃⌥⇧⌘T"};
    SettingsView& form = open(settings);
    RecorderField* field = form.shortcut()->recorder()->field();
    EXPECT_EQ(field->text(), "Ctrl+Shift+Alt+Super+T");
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->contentsRect().width());
}

// "解除" and the footer under the shortcut: unset hint, recording instruction, or the error.
// Where no program may bind keys (sway), the form gives the exact line and copies it; where the
// desktop keeps the binding (GNOME), it says so; nothing while recording or without a shortcut.
TEST_F(SettingsViewTest, ShortcutNoteGivesTheLineToAdd) {
    OCRSettings settings;
    settings.shortcut = Shortcut::defaultShortcut;
    SettingsView& form = open(settings);
    ShortcutSection* section = form.shortcut();
    form.show();
    EXPECT_FALSE(section->note()->isVisible());
    EXPECT_FALSE(section->copyButton()->isVisible());

    const std::string line = "bindsym Mod4+Shift+Mod1+t exec korvane-tobbin --capture";
    model.setShortcutNote(HotkeyService::Note{"swayの設定に追加してください。", line});
    EXPECT_TRUE(section->note()->isVisible());
    EXPECT_EQ(section->note()->text(), "swayの設定に追加してください。");
    EXPECT_TRUE(section->copyButton()->isVisible());
    EXPECT_EQ(section->noteLine()->text(), str(line));
    section->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), str(line));

    model.setRecording(true);
    EXPECT_FALSE(section->copyButton()->isVisible());
    model.setRecording(false);
    model.setShortcutNote(HotkeyService::Note{"GNOMEの設定に登録されています。", {}});
    EXPECT_TRUE(section->note()->isVisible());
    EXPECT_FALSE(section->copyButton()->isVisible());
    settings.shortcut.reset();
    model.setSettings(settings);
    EXPECT_FALSE(section->note()->isVisible());
}

TEST_F(SettingsViewTest, ShortcutClearAndFooter) {
    OCRSettings settings;
    settings.shortcut.reset();
    SettingsView& form = open(settings);
    ShortcutSection* section = form.shortcut();
    EXPECT_FALSE(section->clearButton()->isEnabled());
    EXPECT_EQ(section->recorder()->field()->text(), "未設定");
    EXPECT_EQ(section->footer()->text(),
              "未設定のときは、トレイのアイコンやアプリの再起動から開始できます。");
    EXPECT_EQ(form.overview()->captureButton()->toolTip(),
              "トレイのアイコンやアプリの再起動からも開始できます");

    model.setRecording(true);
    EXPECT_TRUE(section->clearButton()->isEnabled());
    model.setShortcutError(QStringLiteral("登録できませんでした。"));
    EXPECT_EQ(section->footer()->text(), "登録できませんでした。"); // even while recording
    section->clearButton()->click();
    EXPECT_FALSE(model.recording());
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_FALSE(shortcuts[0].has_value());
    model.setShortcutError(std::nullopt);
    EXPECT_EQ(section->footer()->text(),
              "未設定のときは、トレイのアイコンやアプリの再起動から開始できます。");

    settings.shortcut = Shortcut::defaultShortcut;
    model.setSettings(settings);
    EXPECT_FALSE(section->footer()->isVisible());
    EXPECT_TRUE(section->clearButton()->isEnabled());
    EXPECT_EQ(form.overview()->captureButton()->toolTip(),
              str(Shortcut::defaultShortcut.displayLabel()) + "でも開始できます");
}

// The copy feedback reaches the settings one turn after the click; the notification rows and
// the footer follow it, and leaving notifications withdraws a pending one.
TEST_F(SettingsViewTest, CopyFeedbackIsWrittenOneTurnLater) {
    SettingsView& form = open();
    FeedbackSection* section = form.feedback();
    QSignalSpy withdrawn(&form, &SettingsView::pendingNotificationCancelled);
    EXPECT_FALSE(section->permissionRow()->isVisible());

    section->picker()->segment(1)->click();
    EXPECT_EQ(model.settings().copyFeedback, CopyFeedback::toast);
    EXPECT_EQ(saves, 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.settings().copyFeedback, CopyFeedback::notification, 5000);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(section->previewToggle()->isVisible());
    EXPECT_TRUE(section->permissionPending()->isVisible()); // not yet known
    EXPECT_FALSE(section->permissionStatus()->isVisible());
    EXPECT_EQ(section->footer()->text(),
              "通知を止める設定や画面共有の間は、デスクトップがバナーを出さないことがあります。通知"
              "を出せないときはトーストで知らせます。");

    model.setNotificationsAllowed(false);
    EXPECT_EQ(section->permissionStatus()->status().title, "未許可");
    EXPECT_TRUE(section->permissionHelp()->isVisible());
    model.setNotificationsAllowed(true);
    EXPECT_EQ(section->permissionStatus()->status().title, "許可済み");
    EXPECT_FALSE(section->permissionHelp()->isVisible());

    section->picker()->segment(2)->click();
    QTRY_COMPARE_WITH_TIMEOUT(model.settings().copyFeedback, CopyFeedback::none, 5000);
    EXPECT_EQ(withdrawn.count(), 1);
    EXPECT_FALSE(section->previewToggle()->isVisible());
    EXPECT_EQ(section->footer()->text(), "結果はトレイのメニューとこの画面の先頭に表示します。");
}

// The icon choice is deferred the same way; without updates the update rows are absent.
TEST_F(SettingsViewTest, StartupSection) {
    SettingsView& form = open();
    StartupSection* section = form.startup();
    ASSERT_EQ(section->iconPicker()->count(), 2);
    EXPECT_EQ(section->iconPicker()->segment(1)->toolTip(), "トビン");
    section->iconPicker()->segment(1)->click();
    QTRY_COMPARE_WITH_TIMEOUT(model.settings().menuBarIcon, MenuBarIcon::tobbin, 5000);

    EXPECT_FALSE(section->autoUpdateRow()->isVisible());
    EXPECT_FALSE(section->updatesFooter()->isVisible());
    model.setUpdatesAvailable(true);
    EXPECT_TRUE(section->autoUpdateRow()->isVisible());
    EXPECT_TRUE(section->updatesFooter()->isVisible());
    EXPECT_FALSE(section->loginMessageRow()->isVisible());
    EXPECT_TRUE(section->loginToggle()->isEnabled());
}

// The form is taller with the external service; the measurement follows at once.
TEST_F(SettingsViewTest, ContentHeightFollowsTheSections) {
    SettingsView& form = open();
    QSignalSpy changed(&form, &SettingsView::contentHeightChanged);
    const int local = form.contentHeight();
    choose(form.recognition()->backendPicker(), "ChatGPT（Codex CLI）");
    QTRY_VERIFY_WITH_TIMEOUT(form.contentHeight() > local, 5000);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), form.contentHeight());
}

// Tab visits the controls in reading order, each with a name for assistive technology.
TEST_F(SettingsViewTest, TabFollowsReadingOrderAndNamesEveryControl) {
    SettingsView& form = open(withBackend(OCRBackend::codex));
    QApplication::setActiveWindow(&form);
    form.overview()->captureButton()->setFocus();
    std::vector<QWidget*> visited;
    for (int i = 0; i < 40; ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        if (!visited.empty() && w == visited.front())
            break;
        visited.push_back(w);
        EXPECT_FALSE(w->accessibleName().isEmpty() && qobject_cast<QAbstractButton*>(w) == nullptr)
            << w->metaObject()->className();
        QTest::keyClick(w, Qt::Key_Tab);
    }
    auto at = [&](QWidget* w) {
        return std::find(visited.begin(), visited.end(), w) - visited.begin();
    };
    auto* external = form.externalService();
    const std::vector<QWidget*> reading{form.overview()->captureButton(),
                                        form.recognition()->backendPicker(),
                                        form.recognition()->languagePicker(),
                                        form.recognition()->availability()->button(),
                                        external->pathField(),
                                        external->consentToggle(),
                                        external->timeLimitPicker(),
                                        form.shortcut()->changeButton(),
                                        form.feedback()->picker()->segment(0),
                                        form.startup()->loginToggle()};
    for (size_t i = 1; i < reading.size(); ++i)
        EXPECT_LT(at(reading[i - 1]), at(reading[i])) << "control " << i;
    EXPECT_EQ(at(external->modelPicker()), static_cast<long>(visited.size())) // disabled: skipped
        << "the disabled model picker took the focus";
}

// A save that did not reach the disk is shown at the top, as plain text, until one succeeds.
TEST_F(SettingsViewTest, ShowsAFailedSave) {
    SettingsView& form = open();
    QLabel* line = form.overview()->saveError();
    EXPECT_FALSE(line->isVisible());
    saveError = "設定を保存できませんでした。「/home/<b>u</b>/OCRSettings.v1」: 書き込めません。";
    form.feedback()->previewToggle()->click();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), str(*saveError));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    saveError.reset();
    form.feedback()->previewToggle()->click();
    EXPECT_FALSE(line->isVisible());
}

TEST(OverviewSection, VersionText) {
    EXPECT_EQ(OverviewSection::versionText(QStringLiteral("1.4"), QStringLiteral("27")),
              "バージョン 1.4（27）");
    EXPECT_EQ(OverviewSection::versionText(QStringLiteral("1.4"), std::nullopt), "バージョン 1.4");
    EXPECT_EQ(OverviewSection::versionText(std::nullopt, std::nullopt), "バージョン ?");
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets);
}
