#include "monitor/ui/sound_player.h"

#include <QLoggingCategory>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace monitor {

namespace {

// "QT_LOGGING_RULES=monitor.sound.info=true" shows every sound the monitor
// starts, also on a machine without a sound device.
Q_LOGGING_CATEGORY(lcSound, "monitor.sound", QtWarningMsg)

class QtSoundPlayer final : public SoundPlayer {
public:
    void Play(const std::string& file) override {
        qCInfo(lcSound).noquote() << "play" << QString::fromStdString(file);
        const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file));
        if (effect_.source() != source) effect_.setSource(source);
        effect_.play();
    }

private:
    QSoundEffect effect_;
};

}  // namespace

std::unique_ptr<SoundPlayer> MakeSoundPlayer() { return std::make_unique<QtSoundPlayer>(); }

}  // namespace monitor
