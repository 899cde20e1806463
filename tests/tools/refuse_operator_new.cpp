// A guard for whole-program tests, loaded with LD_PRELOAD: the first call of
// operator new (any form that can throw) writes "operator new called" on
// standard error and aborts. A run must never get there: an allocation that
// throws bad_alloc when memory runs out would find no memory for the
// exception either, and the run would abort without its message.
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

[[noreturn]] void Refuse()
{
    static const char message[] = "operator new called\n";
    (void)write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

}  // namespace

void* operator new(std::size_t)
{
    Refuse();
}

void* operator new[](std::size_t)
{
    Refuse();
}

void* operator new(std::size_t, std::align_val_t)
{
    Refuse();
}

void* operator new[](std::size_t, std::align_val_t)
{
    Refuse();
}
