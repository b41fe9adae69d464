#include "scan/Progress.h"

namespace tarnel {

void Progress::show(const std::string& text)
{
    if (!enabled_)
        return;
    // Carriage return, the text, then erase to the end of the line.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    std::fflush(out_);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace tarnel
