#include "core/SpeedTrainer.h"

#include "core/Player.h"

#include <algorithm>

namespace orvanta::core {

TrainerPlan Bounded(TrainerPlan plan) {
    plan.startPercent = std::clamp(plan.startPercent, TrainerSpeedMin, TrainerSpeedMax);
    plan.targetPercent = std::clamp(plan.targetPercent, TrainerSpeedMin, TrainerSpeedMax);
    plan.stepPercent = std::clamp(plan.stepPercent, TrainerStepMin, TrainerStepMax);
    plan.passesPerStep = std::clamp(plan.passesPerStep, TrainerPassesMin, TrainerPassesMax);
    return plan;
}

SpeedTrainer::SpeedTrainer(Player& player, QObject* parent) : QObject(parent), player_(player) {
    connect(&player_, &Player::loopPassed, this, &SpeedTrainer::passed);
    // A new track or a cleared loop ends the exercise; the tempo stays where it got to.
    auto loopGone = [this] {
        if (running_ && player_.loopStage() != Player::LoopStage::Looping)
            stop();
    };
    connect(&player_, &Player::loopChanged, this, loopGone);
    connect(&player_, &Player::trackChanged, this, loopGone);
}

void SpeedTrainer::start(const TrainerPlan& plan) {
    plan_ = Bounded(plan);
    running_ = true;
    passesAtStep_ = player_.loopPasses();
    setSpeed(plan_.startPercent);
    emit changed();
}

void SpeedTrainer::stop() {
    if (!running_)
        return;
    running_ = false;
    emit changed();
}

void SpeedTrainer::passed(int passes) {
    if (!running_ || speed_ == plan_.targetPercent)
        return;
    if (passes < passesAtStep_)
        passesAtStep_ = 0; // the loop was set again: its count started over
    if (passes - passesAtStep_ < plan_.passesPerStep)
        return;
    passesAtStep_ = passes;
    // towards the target, never past it (a target below the start slows down)
    const int step = plan_.targetPercent > speed_ ? plan_.stepPercent : -plan_.stepPercent;
    const int next = step > 0 ? std::min(speed_ + step, plan_.targetPercent)
                              : std::max(speed_ + step, plan_.targetPercent);
    setSpeed(next);
    emit changed();
}

void SpeedTrainer::setSpeed(int percent) {
    speed_ = percent;
    EffectSettings effects = player_.effects();
    effects.tempo = percent - 100;
    player_.setEffects(effects);
}

} // namespace orvanta::core
