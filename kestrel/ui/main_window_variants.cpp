// The variant drop-down of the main window and its three buttons. What a
// command does to the settings file is SettingsVariants' (core); the window
// asks for names, copies its controls out and the loaded settings back in.
#include <QComboBox>
#include <QSignalBlocker>
#include <QToolButton>

#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"
#include "kestrel/ui/main_window.h"
#include "ui_main_window.h"

namespace kestrel {

namespace {

using common::Q;

}  // namespace

// Qt emits currentIndexChanged for changes made in code as well as by the user, so code here that
// refills or resets the list has to block its signals first.
void TFormMain::ConnectVariantCommands() {
    connect(ui_->cbVerSetting, &QComboBox::currentIndexChanged, this, &TFormMain::cbVerSettingChange);
    connect(ui_->btnAddSet, &QToolButton::clicked, this, &TFormMain::btnAddSetClick);
    connect(ui_->btnEditSet, &QToolButton::clicked, this, &TFormMain::btnEditSetClick);
    connect(ui_->btnDelSet, &QToolButton::clicked, this, &TFormMain::btnDelSetClick);
}

// Names are taken in list order, so position i here is list index i, and currentVariantIndex_ can
// be handed to SettingsVariants beside them.
std::vector<std::string> TFormMain::VariantNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < ui_->cbVerSetting->count(); ++i) names.push_back(ui_->cbVerSetting->itemText(i).toStdString());
    return names;
}

// Common end of all four commands: on Done the list, the held index and the controls are rebuilt
// from the result, otherwise only the selection is put back and the edits stay.
void TFormMain::AfterVariantCommand(const SettingsVariants& variants, const SettingsVariants::Result& result) {
    using Outcome = SettingsVariants::Outcome;
    if (result.outcome == Outcome::Done) {
        {
            // Unblocked, the first addItem after clear() would select index 0 and emit it. With
            // variant 2 held, cbVerSettingChange would then start a switch over a half-filled
            // list.
            const QSignalBlocker block(ui_->cbVerSetting);
            ui_->cbVerSetting->clear();
            for (const std::string& name : variants.Names()) ui_->cbVerSetting->addItem(Q(name));
            ui_->cbVerSetting->setCurrentIndex(variants.Current());
        }
        currentVariantIndex_ = variants.Current();
        // The index is not checked, so a Done result relies on Current() lying within Names().
        loadedVariant_ = variants.Names()[static_cast<std::size_t>(variants.Current())];
        // Must come before the AfterReadINI calls, which bring the loaded settings into the
        // controls.
        settings_ = result.loaded;
        AfterReadINI(QStringLiteral("Common"));
        AfterReadINI(QStringLiteral("Resample"));
        AfterReadINI(QStringLiteral("Schedule"));
        // The schedule page's buttons follow the variant now shown.
        showschedul();
    } else {
        // The list shows the variant the window still holds.
        const QSignalBlocker block(ui_->cbVerSetting);
        // On a switch the list has already moved to the chosen entry by now, so it has to be moved
        // back.
        ui_->cbVerSetting->setCurrentIndex(currentVariantIndex_);
    }
    // Only Failed is kept as a write error; a message with another outcome is just shown.
    if (result.outcome == Outcome::Failed) lastWriteError_ = Q(result.message);
    if (!result.message.empty()) ShowMessage(Q(result.message));
    ui_->btnDelSet->setEnabled(ui_->cbVerSetting->count() > 1);
}

void TFormMain::cbVerSettingChange(int index) {
    // An index of -1 means no selection. The held index means there is nothing to switch.
    if (index < 0 || index == currentVariantIndex_) return;
    ExportOpts();
    // The list already shows the new index, so the held one is passed to say whose values the
    // controls contain.
    SettingsVariants variants(settingsFile_, VariantNames(), currentVariantIndex_);
    const SettingsVariants::Result result = variants.Switch(index, ValuesFromControls());
    AfterVariantCommand(variants, result);
}

void TFormMain::btnAddSetClick() {
    const QString caption = Q(kAddVariantCaption);
    const QString prompt = Q(kVariantNamePrompt);
    const std::optional<QString> answer = dialogs_.AskText(this, caption, prompt, QString());
    if (!answer) return;
    // With nothing selected there are no shown values to store, and Add gets a null pointer.
    const bool selected = ui_->cbVerSetting->currentIndex() >= 0;
    KestrelSettings shown;
    if (selected) {
        ExportOpts();
        shown = ValuesFromControls();
    }
    SettingsVariants variants(settingsFile_, VariantNames(), currentVariantIndex_);
    const SettingsVariants::Result result = variants.Add(answer->toStdString(), selected ? &shown : nullptr);
    AfterVariantCommand(variants, result);
}

void TFormMain::btnEditSetClick() {
    if (ui_->cbVerSetting->currentIndex() < 0) return;
    const QString caption = Q(kEditVariantCaption);
    const QString prompt = Q(kVariantNamePrompt);
    const QString current = ui_->cbVerSetting->currentText();
    const std::optional<QString> answer = dialogs_.AskText(this, caption, prompt, current);
    if (!answer) return;
    ExportOpts();
    SettingsVariants variants(settingsFile_, VariantNames(), currentVariantIndex_);
    const SettingsVariants::Result result = variants.Rename(answer->toStdString(), ValuesFromControls());
    AfterVariantCommand(variants, result);
}

void TFormMain::btnDelSetClick() {
    if (ui_->cbVerSetting->count() == 0 || ui_->cbVerSetting->currentIndex() < 0) return;
    const QString question = Q(kDeleteVariantQuestion);
    const QString caption = Q(kDeleteVariantCaption);
    if (!dialogs_.Question(this, caption, question)) return;
    // Unlike the other commands, the controls are not read: unsaved edits go with the variant.
    SettingsVariants variants(settingsFile_, VariantNames(), currentVariantIndex_);
    const SettingsVariants::Result result = variants.Delete();
    AfterVariantCommand(variants, result);
}

}  // namespace kestrel
