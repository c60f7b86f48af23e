// Placeholder until the real implementation lands: every call fails without effect.
#include "engine/decode/DecodingChannels.h"

namespace orvanta::engine {

struct DecodingChannels::Impl {};

DecodingChannels::DecodingChannels(const EngineOptions&) : impl_(std::make_unique<Impl>()) {}
DecodingChannels::~DecodingChannels() = default;

bool DecodingChannels::ownsChannel(Handle) const {
    return false;
}
Handle DecodingChannels::createFile(const std::string&, std::uint64_t, std::uint64_t,
                                    std::uint32_t) {
    return 0;
}
Handle DecodingChannels::createUrl(const std::string&, std::uint32_t, std::uint32_t) {
    return 0;
}
Handle DecodingChannels::createModule(const std::string&, std::uint64_t, std::uint64_t,
                                      std::uint32_t, std::uint32_t) {
    return 0;
}
Handle DecodingChannels::createReverse(Handle, float, std::uint32_t) {
    return 0;
}
Handle DecodingChannels::createTempo(Handle, std::uint32_t) {
    return 0;
}
Handle DecodingChannels::tempoSource(Handle) const {
    return 0;
}
std::int32_t DecodingChannels::getData(Handle, void*, std::uint32_t) {
    return -1;
}
bool DecodingChannels::getInfo(Handle, ChannelInfo&) const {
    return false;
}
std::uint64_t DecodingChannels::length(Handle) const {
    return kUnknownLength;
}
std::uint64_t DecodingChannels::position(Handle) const {
    return kUnknownLength;
}
bool DecodingChannels::setPosition(Handle, std::uint64_t) {
    return false;
}
std::uint32_t DecodingChannels::setFlags(Handle, std::uint32_t, std::uint32_t) {
    return ~0u;
}
bool DecodingChannels::setAttribute(Handle, Attribute, float) {
    return false;
}
bool DecodingChannels::getAttribute(Handle, Attribute, float&) const {
    return false;
}
Handle DecodingChannels::setDsp(Handle, DspProc, void*, int) {
    return 0;
}
bool DecodingChannels::removeDsp(Handle, Handle) {
    return false;
}
Handle DecodingChannels::setFx(Handle, EffectType, int) {
    return 0;
}
bool DecodingChannels::removeFx(Handle, Handle) {
    return false;
}
bool DecodingChannels::fxSetParameters(Handle, const EffectParams&) {
    return false;
}
bool DecodingChannels::fxGetParameters(Handle, EffectParams&) const {
    return false;
}
bool DecodingChannels::free(Handle) {
    return false;
}
void DecodingChannels::freeAll() {}
Handle DecodingChannels::loadAddIn(const std::string&) {
    return 0;
}
bool DecodingChannels::addInFormats(Handle, std::vector<AddInFormat>&) const {
    return false;
}
void DecodingChannels::unloadAddIns() {}

} // namespace orvanta::engine
