// Which output the audio renderers open.
#include <mutex>

#include "platform/dshow/sound/audio_output.h"

namespace {

std::mutex openerLock;
// Callers hold openerLock around every use.
AudioOutputOpener& Opener() {
  static AudioOutputOpener opener;
  return opener;
}

}  // namespace

void SetAudioOutputOpener(AudioOutputOpener opener) {
  std::lock_guard lock(openerLock);
  Opener() = std::move(opener);
}

std::unique_ptr<AudioOutput> OpenAudioOutput(const SoundFormat& format, std::string* why) {
  AudioOutputOpener opener;
  {
    std::lock_guard lock(openerLock);
    // Copying under the lock and calling outside it keeps a slow opener from blocking
    // SetAudioOutputOpener.
    opener = Opener();
  }
  // An empty opener falls back to the default output.
  return opener ? opener(format, why) : OpenDefaultAudioOutput(format, why);
}
