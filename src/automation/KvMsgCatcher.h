// The message catcher's turning of broadcast window messages into events of the bus: what a hidden
// form of the environment does with each message after its inherited window procedure ran.
#pragma once

#include "platform/win/WinTypes.h"
#include "projects/KvMainFileDirectives.h"

constexpr UINT WM_KV_LANGUAGE_CHANGED = 32788;
constexpr UINT WM_KV_MAY_BUILD_START = 33818;
constexpr UINT WM_KV_BUILD_ENDED = 33819;
constexpr UINT WM_KV_CONTROLLER_CLOSED = 33830;
constexpr UINT WM_KV_IEC_ASSISTANT = 35429;
constexpr UINT WM_KV_IEC_MANAGER = 35430;
constexpr UINT WM_KV_IEC_SELECT_VARIABLE = 35431;
constexpr UINT WM_KV_IEC_VARIABLE_ANSWER = 35434;

// The answer to a message of those above (answer: what the inherited procedure left); a message
// the catcher does not turn into an event keeps its answer. 33818 answers -1 when a translator
// vetoes the build.
LRESULT CatchBusMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT answer);
