/* store.c: the store of an Auth account: the offers of the product's catalogue with their prices, and what the
 * account owns (its entitlements). docs/local-backend.md runs it: the local backend lists two offers for the demo
 * sandbox and gives player1 the entitlement "starter-pack".
 *   cc -std=c99 store.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o store
 *   SSL_CERT_FILE=<ca> ./store SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#include <stdint.h>

static void OnOffers(const TAV_Ecom_QueryOffersCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Lists the offers of the platform's sandbox with their prices; the number of offers, or -1. */
static int ShowOffers(Player* Who)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Who->Platform);
    TAV_Ecom_QueryOffersOptions Query = {.ApiVersion = TAV_ECOM_QUERYOFFERS_API_LATEST, .LocalUserId = Who->Account};
    TAV_Ecom_GetOfferCountOptions Count = {.ApiVersion = TAV_ECOM_GETOFFERCOUNT_API_LATEST,
                                           .LocalUserId = Who->Account};
    uint32_t Offers;
    uint32_t Index;
    TAV_Ecom_QueryOffers(Ecom, &Query, Who, &OnOffers);
    if (Wait(Who) != TAV_Success)
        return -1;
    Offers = TAV_Ecom_GetOfferCount(Ecom, &Count);
    for (Index = 0; Index < Offers; ++Index)
    {
        TAV_Ecom_CopyOfferByIndexOptions Copy = {
            .ApiVersion = TAV_ECOM_COPYOFFERBYINDEX_API_LATEST, .LocalUserId = Who->Account, .OfferIndex = Index};
        TAV_Ecom_CatalogOffer* Offer = NULL;
        if (TAV_Ecom_CopyOfferByIndex(Ecom, &Copy, &Offer) == TAV_Success)
        {
            /* Prices are whole units of 10^-Decimals of the currency; check PriceResult before using them. */
            if (Offer->PriceResult == TAV_Success && Offer->CurrencyCode && Offer->Decimals == 2)
                printf("%s: offer %s, %lld.%02lld %s\n", Who->Name, Offer->Title,
                       (long long)(Offer->DiscountPrice / 100), (long long)(Offer->DiscountPrice % 100),
                       Offer->CurrencyCode);
            else
                printf("%s: offer %s\n", Who->Name, Offer->Title);
            /* The copy is the game's until it releases it. */
            TAV_Ecom_CatalogOffer_Release(Offer);
        }
    }
    return (int)Offers;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Store");
    if (Opened == 2)
        return 2;
    Ok = Opened == 0 && ShowOffers(&Players[0]) == 2 && Owns(&Players[0], "starter-pack") &&
         !Owns(&Players[1], "starter-pack");
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
