// Placeholder until the real implementation lands: every call fails without effect.
#include "engine/output/OutputSystem.h"

namespace orvanta::engine {

struct OutputSystem::Impl {};

OutputSystem::OutputSystem(EngineOptions&) : impl_(std::make_unique<Impl>()) {}
OutputSystem::~OutputSystem() = default;

bool OutputSystem::start(int, std::uint32_t) {
    return false;
}
void OutputSystem::stop() {}
bool OutputSystem::isStarted() const {
    return false;
}
bool OutputSystem::info(EngineInfo&) const {
    return false;
}
bool OutputSystem::ownsStream(Handle) const {
    return false;
}
Handle OutputSystem::createStream(std::uint32_t, std::uint32_t, std::uint32_t, StreamProc, void*) {
    return 0;
}
bool OutputSystem::freeStream(Handle) {
    return false;
}
bool OutputSystem::flush(Handle) {
    return false;
}
bool OutputSystem::getInfo(Handle, ChannelInfo&) const {
    return false;
}
std::uint64_t OutputSystem::position(Handle) const {
    return kUnknownLength;
}
bool OutputSystem::play(Handle, bool) {
    return false;
}
bool OutputSystem::pause(Handle) {
    return false;
}
bool OutputSystem::stopStream(Handle) {
    return false;
}
ActiveState OutputSystem::isActive(Handle) const {
    return ActiveState::Stopped;
}
bool OutputSystem::setAttribute(Handle, Attribute, float) {
    return false;
}
bool OutputSystem::getAttribute(Handle, Attribute, float&) const {
    return false;
}
bool OutputSystem::slideAttribute(Handle, Attribute, float, std::uint32_t) {
    return false;
}
bool OutputSystem::isSliding(Handle, Attribute) const {
    return false;
}

} // namespace orvanta::engine
