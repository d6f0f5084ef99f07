/// \file The console-command executor base that registered commands derive from.
#pragma once

class FOutputDevice;

// An object that may consume a console command. Nothing in the library dispatches commands; the slot exists so
// derived objects keep their logical order of operations.
class FExec
{
public:
    virtual ~FExec();
    // Returns true when the command was consumed. Every executor overrides this; the base reports a fatal error
    // through the core report hook and answers false.
    virtual bool Exec(const char16_t* Command, FOutputDevice& Output);
};
