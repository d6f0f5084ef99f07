/* checkout.c: a purchase through the overlay: player1 checks out the sword offer, the SDK shows the store's purchase
 * page in the overlay's browser, the page completes the purchase and the game then finds the entitlement. Needs the
 * overlay host installed, signed and registered (docs/overlay.md, "Deploying the overlay host"); without it the
 * checkout ends TAV_NotConfigured. docs/local-backend.md runs it: the local backend's purchase page buys at once.
 *   cc -std=c99 checkout.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o checkout
 *   SSL_CERT_FILE=<ca> TAV_CODE_SIGNING_ROOTS=<root> TAV_OVERLAY_CERT_PINS=<pin> \
 *     ./checkout SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

static void OnCheckout(const TAV_Ecom_CheckoutCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    /* A retry of the purchase-token request is reported before the final result. */
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    printf("%s: checkout: %s, transaction %s\n", Who->Name, TAV_EResult_ToString(Info->ResultCode),
           Info->ResultCode == TAV_Success && Info->TransactionId ? Info->TransactionId : "-");
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Checks out one offer; the page runs in the overlay, so the result comes once the page has finished. */
static TAV_EResult Buy(Player* Who, const char* OfferId)
{
    TAV_Ecom_CheckoutEntry Entry = {.ApiVersion = TAV_ECOM_CHECKOUTENTRY_API_LATEST, .OfferId = OfferId};
    TAV_Ecom_CheckoutOptions Checkout = {
        .ApiVersion = TAV_ECOM_CHECKOUT_API_LATEST, .LocalUserId = Who->Account, .EntryCount = 1, .Entries = &Entry};
    TAV_Ecom_Checkout(TAV_Platform_GetEcomInterface(Who->Platform), &Checkout, Who, &OnCheckout);
    /* The browser starts and loads the page first: up to a minute on a slow machine. */
    {
        TAV_EResult Result = TAV_TimedOut;
        int Round;
        for (Round = 0; Round < 3 && Result == TAV_TimedOut; ++Round)
            Result = Wait(Who);
        return Result;
    }
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Checkout");
    if (Opened == 2)
        return 2;
    Ok = Opened == 0 && !Owns(&Players[0], "sword") && Buy(&Players[0], "offer-sword") == TAV_Success &&
         Owns(&Players[0], "sword");
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
