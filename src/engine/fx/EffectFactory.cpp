/*
 * Maps an effect type to a newly built kernel, which the caller then owns and drives through the
 * common interface.
 */
#include "engine/fx/EchoEffect.h"
#include "engine/fx/Effect.h"
#include "engine/fx/PeakEqEffect.h"
#include "engine/fx/PhaserEffect.h"
#include "engine/fx/ReverbEffect.h"

namespace orvanta::engine {

std::unique_ptr<Effect> createEffect(EffectType type, std::uint32_t sampleRate,
                                     std::uint32_t channels) {
    // Refused before any kernel is built, because kernels divide by these values: the phaser by
    // the rate, the reverb by the channel count.
    if (sampleRate == 0 || channels == 0)
        return nullptr;
    switch (type) {
    case EffectType::PeakEq:
        return std::make_unique<fx::PeakEqEffect>(sampleRate, channels);
    case EffectType::Phaser:
        return std::make_unique<fx::PhaserEffect>(sampleRate, channels);
    case EffectType::Echo:
        return std::make_unique<fx::EchoEffect>(sampleRate, channels);
    case EffectType::Reverb:
        return std::make_unique<fx::ReverbEffect>(sampleRate, channels);
    }
    return nullptr;
}

} // namespace orvanta::engine
