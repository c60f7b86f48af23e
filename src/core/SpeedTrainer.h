#pragma once
// The speed trainer: while a passage loops, the tempo starts low and rises by a step after every
// so many passes until it reaches the target, then stays there. It sets the tempo through the
// player's effect settings, so every window that shows the tempo follows.
//
// Threading: UI thread only (it follows the player's signals).

#include <QObject>

namespace orvanta::core {

class Player;

// Speeds in percent of the original (100 = unchanged; the tempo range allows 55..145).
struct TrainerPlan {
    int startPercent = 70;
    int stepPercent = 5;
    int passesPerStep = 2;
    int targetPercent = 100;

    bool operator==(const TrainerPlan&) const = default;
};

inline constexpr int TrainerSpeedMin = 55, TrainerSpeedMax = 145;
inline constexpr int TrainerStepMin = 1, TrainerStepMax = 50;
inline constexpr int TrainerPassesMin = 1, TrainerPassesMax = 99;

// The plan held to the ranges the controls offer.
TrainerPlan Bounded(TrainerPlan plan);

class SpeedTrainer : public QObject {
    Q_OBJECT
public:
    explicit SpeedTrainer(Player& player, QObject* parent = nullptr);

    const TrainerPlan& plan() const { return plan_; }
    bool running() const { return running_; }
    // The speed it has set now (percent).
    int speed() const { return speed_; }

    // Sets the start tempo and counts passes from now on; the passes already made do not count.
    void start(const TrainerPlan& plan);
    // Leaves the tempo where it is.
    void stop();

signals:
    void changed(); // started, stopped, or the speed rose

private:
    void passed(int passes);
    void setSpeed(int percent);

    Player& player_;
    TrainerPlan plan_;
    bool running_ = false;
    int speed_ = 100;
    int passesAtStep_ = 0; // the player's pass count when the speed last changed
};

} // namespace orvanta::core
