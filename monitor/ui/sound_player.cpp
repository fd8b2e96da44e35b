#include "monitor/ui/sound_player.h"

#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace monitor {

namespace {

class QtSoundPlayer final : public SoundPlayer {
public:
    void Play(const std::string& file) override {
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
