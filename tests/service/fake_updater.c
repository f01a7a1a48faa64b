/* A stand-in for an installed updater of a known version: it carries the
 * version section and waits until it is ended. */
#include <unistd.h>

__attribute__((section(".fileversion"), used)) static const char file_version[] = "1.0.0.1";

int main(void)
{
    for (;;)
        pause();
}
