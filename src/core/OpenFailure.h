#pragma once
// What the listener is told when a file or an address does not open: a short reason for each of
// the engine's error codes, in the interface's language (context "Player").
//
// Threading: plain functions; translate() wants the UI thread.

#include "engine/EngineTypes.h"

#include <QString>

namespace orvanta::core {

QString OpenFailureReason(engine::ErrorCode code);

// "无法打开: <name> (<reason>)"
QString OpenFailureText(const QString& name, engine::ErrorCode code);

} // namespace orvanta::core
