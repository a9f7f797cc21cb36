// The checkout terminal: start-up of every driver in its order, then the checkout cycle for
// ever, one purchase per pass.

#include "checkout.h"

int main(void)
{
    tCheckout checkout;
    checkoutStartUp(&checkout);
    for (;;)
        checkoutPass(&checkout);
}
