#include "system.h"

int main(void)
{

    for (;;) {
    }
}
