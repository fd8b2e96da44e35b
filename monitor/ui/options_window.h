// The options window: the monitor's settings page by page, chosen in a tree.
#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitor/core/settings.h"

class QListWidget;
class QTreeWidgetItem;

namespace common {
class Dialogs;
}

namespace Ui {
class TfrmOptions;
}

namespace monitor {

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // printFolder: where the logo copy for the printed order goes. Files are
    // chosen and errors shown through dialogs (none: the desktop's own).
    explicit TfrmOptions(std::filesystem::path printFolder, common::Dialogs* dialogs = nullptr,
                         QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // Fills the controls. Empty masks of the settings become all "1".
    void SettingsToForm(MonitorSettings& settings);
    // Takes the controls back; an error text (and nothing taken) when the period
    // or the row count is no whole number.
    std::optional<QString> FormToSettings(MonitorSettings& settings) const;
    // The logo as the logo commands left it (they act at once, OK or not).
    const std::string& FileLogo() const { return fileLogo_; }

    Ui::TfrmOptions* form() const { return ui_.get(); }

public Q_SLOTS:
    void B1Click();  // "Изменить": choose a logo
    void N1Click();  // "Очистить": remove the logo

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tvOptionsPageChanged(QTreeWidgetItem* item);
    void LoadLogoPicture();
    void Button1Click();
    void ShowError(const QString& text);

    std::unique_ptr<Ui::TfrmOptions> ui_;
    std::filesystem::path printFolder_;
    std::string fileLogo_;
    common::Dialogs& dialogs_;
    class QMenu* PopupMenu1 = nullptr;
};

// Mask <-> check list.
void MaskToList(std::string& mask, const std::vector<std::string>& captions, QListWidget& list);
std::string ListToMask(const QListWidget& list);

}  // namespace monitor
