#pragma once

// The item record's view hooks answered with Qt Quick: records the store owns keep C++
// ownership when a script receives them, and a TextEdit's textDocument handle gives its
// QTextDocument. Installed when this layer is linked into a program (before main runs);
// install() may be called again and changes nothing.
class WSQuickItemHooks
{
public:
    static void install();
};
