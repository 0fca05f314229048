// The signature of the external functions: FileMaker's external-function signature, noexcept. Each is a
// thin adapter: read the arguments, call one controller operation, turn its outcome into FileMaker's
// result. Every one has its row in plugin/function_table.cpp, which declares them all.
#pragma once

#include "platform/fmx/expr_env.h"

// FileMaker's id is part of the signature; functions are told apart by their address instead.
#define QUILLMARK_FUNCTION(name)                                                                  \
  fmx::errcode name([[maybe_unused]] fmx::int16 funcId, [[maybe_unused]] const fmx::ExprEnv& env, \
                    [[maybe_unused]] const fmx::DataVect& args, fmx::Data& result) noexcept
