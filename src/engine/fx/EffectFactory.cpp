#include "engine/fx/Effect.h"

namespace orvanta::engine {

std::unique_ptr<Effect> createEffect(EffectType, std::uint32_t, std::uint32_t) {
    return nullptr;
}

} // namespace orvanta::engine
