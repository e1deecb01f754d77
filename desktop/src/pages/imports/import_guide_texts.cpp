// The import guide's texts in the three languages and its example proposal.
// The texts are the guide's own and are shown as stored, never looked up.

#include "pages/imports/import_guide.h"

#include "pages/imports/imports_parts.h"

namespace norvex::views::import_guide {

namespace {

// 1,937 bytes: the standard pretty form, two spaces a level, no line feed
// after the last line.
constexpr std::string_view EXAMPLE = R"~({
  "schema_version": 1,
  "source": {
    "name": "Interactive Brokers Activity Statement 2025"
  },
  "brokers": [
    {
      "ref": "ibkr_main",
      "name": "Interactive Brokers",
      "account_name": "U1234567",
      "base_currency": "EUR",
      "legal_entity": "Interactive Brokers Ireland Limited",
      "entity_country": "IE"
    }
  ],
  "groups": [
    {
      "ref": "grp_etf",
      "name": "Long-term ETFs"
    }
  ],
  "positions": [
    {
      "ref": "pos_vwce",
      "broker_ref": "ibkr_main",
      "group_ref": "grp_etf",
      "instrument": {
        "ticker": "VWCE",
        "exchange": "XETR",
        "currency": "EUR",
        "asset_type": "ETF",
        "isin": "IE00BK5BQT80",
        "issuer_country": "IE",
        "income_country": "IE",
        "name": "Vanguard FTSE All-World UCITS ETF",
        "preferred_price": "last_trade"
      }
    }
  ],
  "transactions": [
    {
      "ref": "tx_1",
      "position_ref": "pos_vwce",
      "source_row": "Trades row 4: BUY 10 VWCE @ 128.40 EUR",
      "type": "buy",
      "traded_on": "2025-01-15",
      "settled_on": "2025-01-17",
      "units": "10",
      "unit_price": "128.40",
      "commission": "1.25",
      "reference": "ORD-1001"
    },
    {
      "ref": "tx_2",
      "position_ref": "pos_vwce",
      "source_row": "Trades row 19: SELL 4 VWCE @ 136.10 EUR",
      "type": "sell",
      "traded_on": "2025-06-20",
      "settled_on": "2025-06-24",
      "sequence": 1,
      "units": "4",
      "unit_price": "136.10",
      "commission": "1.25",
      "execution_currency": "EUR",
      "execution_rate": "1",
      "withheld": "0",
      "reference": "ORD-1042"
    }
  ],
  "unprocessed": [
    {
      "source_row": "Dividends row 2: Cash dividend",
      "position_ref": "pos_vwce",
      "event_type": "dividend",
      "reason": "Dividends are recorded separately on the holding page.",
      "affects_holdings": false
    }
  ]
})~";

// One entry per language, in the order English, Hungarian, Romanian; guide_texts indexes the array
// by the Locale value, so this order has to follow the enumerators. Limits such as 8 MB, 100
// brokers or 1–1000 positions are plain words repeated in each entry, so a changed rule has to be
// edited three times. Steps and sections are fixed arrays of three: a fourth does not compile, but
// a missing one silently becomes empty. Items are vectors and may differ in number. In the raw
// strings quotes and backslashes stand for themselves; a text ends only at a parenthesis, tilde
// and quote in a row.
const std::array<ImportGuideTexts, 3> TEXTS = {
    {
        {
            .title = R"~(how file import works & accepted JSON format (without MCP))~",
            .intro =
                R"~(You can import investment history without connecting MCP: generate a UTF-8 JSON file locally (with any AI assistant or your own script) from your broker statement, then open it here.)~",
            .steps_heading = R"~(How the two-step import works)~",
            .steps =
                {R"~(1. Prepare the JSON locally: give your PDF/CSV statement and the format rules below to your assistant. Your raw statement never leaves your device.)~",
                 R"~(2. Open the file: click "open import file". Your unlocked app validates the JSON and encrypts it locally with your personal key before staging.)~",
                 R"~(3. Review & approve in two steps: first match or create brokers, groups, listings, and source countries (1 · positions), then verify buys, sells, duplicates, and tax previews (2 · transactions). Nothing is saved until your final approval.)~"},
            .format_heading = R"~(Accepted JSON file structure (schema_version: 1, max 8 MB))~",
            .sections = {{
                {.title = R"~(Top-level keys & references)~",
                 .items =
                     {R"~(Required top-level keys only (no unknown fields): schema_version (must be 1), source ({ name }), brokers (max 100), groups (max 100), positions (1–1000), transactions (0–10000), unprocessed (0–10000).)~",
                      R"~(Every broker, group, position, and transaction needs a unique ref string (letters, digits, ., _, :, -; max 120 chars).)~",
                      R"~(Supported currency codes: EUR, RON, USD, GBP, CHF, HUF.)~",
                      R"~(Decimal amounts (units, unit_price, commission, execution_rate, withheld, extra_fee, extra_fee_rate): nonnegative strings using "." with up to 16 integer and 8 fractional digits (e.g. "128.40"). Omit unknown values instead of guessing "0".)~"}},
                {.title = R"~(Brokers, groups & positions)~",
                 .items =
                     {R"~(brokers[]: { ref, id?, name?, account_name?, account_label?, base_currency?, legal_entity?, entity_country? }. Provide id (UUID) to match an existing broker, or name + base_currency to propose a new one.)~",
                      R"~(groups[]: { ref, id?, name? }. Optional portfolio group; set position.group_ref to null for ungrouped positions.)~",
                      R"~(positions[]: { ref, broker_ref, group_ref, holding_id?, instrument_id?, instrument?, issues? }. Combine all trades for the same instrument and broker into a single position.)~",
                      R"~(instrument: { ticker, exchange, currency, asset_type, isin?, issuer_country?, income_country?, name?, preferred_price? } where asset_type is one of ETF, share, bond, fund, crypto, other and preferred_price is bid, ask, or last_trade.)~",
                      R"~(Source country rule: securities (ETF, share, bond, fund) require a 2-letter ISO country code (issuer_country and/or income_country, e.g. "IE", "US"). Never guess it from the broker or exchange; leave null if absent and select it during step 1.)~"}},
                {.title = R"~(Transactions & unprocessed rows)~",
                 .items =
                     {R"~(transactions[]: { ref, position_ref, source_row, type ("buy" | "sell"), traded_on ("YYYY-MM-DD"), settled_on?, sequence?, units?, unit_price?, commission?, reference?, execution_currency?, execution_rate?, withheld?, extra_fee_currency?, extra_fee?, extra_fee_rate?, issues? }.)~",
                      R"~(sequence (integer >= 1) is required when a position has both buys and sells on the same day, or multiple sales on the same day.)~", R"~(For "sell" rows: set withheld ("0" when no tax was withheld, null/omitted if unknown); if execution_currency differs from the listing currency, include execution_rate.)~", R"~(unprocessed[]: { source_row, position_ref?, event_type, reason, affects_holdings }. Record non-trade rows here: set affects_holdings: false for dividends, interest, or cash movements, and true for stock splits, transfers, or missing opening balances (which safely blocks that position from partial import).)~"}},
            }},
            .example_heading = R"~(Complete valid JSON example)~",
            .example_hint =
                R"~(You can copy this example and pass it as a template to your AI assistant alongside your broker statement.)~",
            .copy_label = R"~(copy JSON example)~",
            .copied_label = R"~(copied)~",
        },
        {
            .title = R"~(hogyan működik a fájlimport és milyen JSON formátumot fogadunk el (MCP nélkül))~",
            .intro =
                R"~(MCP-kapcsolat nélkül is importálhatod a befektetési előzményeidet: készíttess helyben egy UTF-8 kódolású JSON fájlt (bármilyen AI-asszisztenssel vagy saját szkripttel) a brókerkivonatodból, majd nyisd meg itt.)~",
            .steps_heading = R"~(Az importálás menete 3 lépésben)~",
            .steps =
                {R"~(1. JSON előkészítése helyben: add oda a PDF/CSV brókerkivonatot és az alábbi formátumszabályokat az asszisztensednek. Az eredeti kivonat végig a gépeden marad.)~",
                 R"~(2. Fájl megnyitása: kattints az „importfájl megnyitása” gombra. A feloldott alkalmazás ellenőrzi a JSON-t, és helyben, a személyes kulcsoddal titkosítva készíti elő.)~",
                 R"~(3. Kétlépcsős ellenőrzés és jóváhagyás: először párosítsd vagy hozd létre a brókereket, csoportokat, instrumentumokat és forrásországokat (1 · pozíciók), majd ellenőrizd a vételeket, eladásokat, duplikációkat és adószámításokat (2 · tranzakciók). A végső jóváhagyásig semmi sem kerül mentésre.)~"},
            .format_heading = R"~(Elfogadott JSON fájlszerkezet (schema_version: 1, max. 8 MB))~",
            .sections =
                {
                    {
                        {.title = R"~(Gyökérmezők és azonosítók)~",
                         .items =
                             {
                                 R"~(Kizárólag a kötelező gyökérmezők szerepelhetnek (ismeretlen mező tilos): schema_version (fixen 1), source ({ name }), brokers (max. 100), groups (max. 100), positions (1–1000), transactions (0–10000), unprocessed (0–10000).)~",
                                 R"~(Minden bróker, csoport, pozíció és tranzakció egyedi ref azonosítót kap a saját listáján belül (betűk, számok, ., _, :, -; max. 120 karakter).)~", R"~(Támogatott pénznemek (currency): EUR, RON, USD, GBP, CHF, HUF.)~", R"~(Összegek és darabszámok (units, unit_price, commission, execution_rate, withheld, extra_fee, extra_fee_rate): nemnegatív szöveges számok „.” tizedeselválasztóval, legfeljebb 16 egész és 8 tizedesjeggyel (pl. "128.40"). Az ismeretlen értéket hagyd el — soha ne tippelj "0"-t.)~"}},
                        {.title = R"~(Brókerek, csoportok és pozíciók)~",
                         .items =
                             {R"~(brokers[]: { ref, id?, name?, account_name?, account_label?, base_currency?, legal_entity?, entity_country? }. Meglévő brókerhez megadható az id (UUID), új brókerhez a name + base_currency.)~",
                              R"~(groups[]: { ref, id?, name? }. Opcionális portfóliócsoport; csoport nélküli pozíciónál a position.group_ref értéke legyen null.)~",
                              R"~(positions[]: { ref, broker_ref, group_ref, holding_id?, instrument_id?, instrument?, issues? }. Ugyanazon bróker és instrumentum összes ügyletét egyetlen pozíció alá vond össze.)~",
                              R"~(instrument: { ticker, exchange, currency, asset_type, isin?, issuer_country?, income_country?, name?, preferred_price? }, ahol az asset_type értéke ETF, share, bond, fund, crypto vagy other, a preferred_price pedig bid, ask vagy last_trade.)~",
                              R"~(Forrásország szabály: értékpapíroknál (ETF, share, bond, fund) kötelező a kétbetűs ISO országkód (issuer_country és/vagy income_country, pl. "IE", "US"). Soha ne következtess rá a brókerből vagy a tőzsdéből; ha nem szerepel a kivonaton, hagyd null-on és válaszd ki az 1. lépésben.)~"}},
                        {.title = R"~(Tranzakciók és fel nem dolgozott sorok)~", .items = {R"~(transactions[]: { ref, position_ref, source_row, type ("buy" | "sell"), traded_on ("YYYY-MM-DD"), settled_on?, sequence?, units?, unit_price?, commission?, reference?, execution_currency?, execution_rate?, withheld?, extra_fee_currency?, extra_fee?, extra_fee_rate?, issues? }.)~", R"~(A sequence (1-től induló egész sorszám) kötelező, ha egy pozíción belül ugyanazon a napon vétel és eladás is történt, vagy több eladás volt egy napon.)~", R"~(Eladásnál ("sell"): add meg a levont forrásadót (withheld: "0", ha nem vontak adót, null vagy elhagyva, ha ismeretlen); ha az execution_currency eltér a jegyzés devizájától, kötelező az execution_rate is.)~", R"~(unprocessed[]: { source_row, position_ref?, event_type, reason, affects_holdings }. Ide kerül minden nem kereskedési kivonatsor: osztalékhoz, kamathoz, pénzmozgáshoz affects_holdings: false; részvényfelaprózáshoz (split), transzferhez vagy hiányzó nyitóállományhoz affects_holdings: true (ez biztonságosan kizárja az érintett pozíciót a részleges importból).)~"}},
                    }},
            .example_heading = R"~(Teljes, érvényes JSON példa)~",
            .example_hint =
                R"~(Másold ki ezt a mintát, és add oda sablonként az AI-asszisztensednek a brókerkivonatod mellé.)~",
            .copy_label = R"~(JSON példa másolása)~",
            .copied_label = R"~(másolva)~",
        },
        {
            .title = R"~(cum funcționează importul din fișier și structura JSON acceptată (fără MCP))~",
            .intro =
                R"~(Poți importa istoricul investițiilor și fără conexiune MCP: generează local un fișier JSON UTF-8 (cu orice asistent AI sau script propriu) din extrasul de broker, apoi deschide-l aici.)~",
            .steps_heading = R"~(Cum funcționează importul în 3 pași)~",
            .steps =
                {R"~(1. Pregătește fișierul JSON local: oferă extrasul PDF/CSV și regulile de mai jos asistentului tău. Extrasul original nu părăsește dispozitivul tău.)~",
                 R"~(2. Deschide fișierul: apasă pe „deschide fișierul de import”. Aplicația deblocată validează JSON-ul și îl criptează local cu cheia ta personală.)~",
                 R"~(3. Verifică și aprobă în doi pași: mai întâi asociază sau creează brokerii, grupurile, instrumentele și țările sursă (1 · poziții), apoi verifică cumpărările, vânzările, duplicatele și calculele fiscale (2 · tranzacții). Nimic nu se salvează până la aprobarea finală.)~"},
            .format_heading = R"~(Structura fișierului JSON acceptat (schema_version: 1, max. 8 MB))~",
            .sections =
                {
                    {
                        {.title = R"~(Chei principale și referințe)~",
                         .items =
                             {R"~(Sunt permise doar cheile rădăcină obligatorii (fără câmpuri necunoscute): schema_version (exact 1), source ({ name }), brokers (max. 100), groups (max. 100), positions (1–1000), transactions (0–10000), unprocessed (0–10000).)~",
                              R"~(Fiecare broker, grup, poziție și tranzacție trebuie să aibă un ref unic în colecția sa (litere, cifre, ., _, :, -; max. 120 caractere).)~",
                              R"~(Monede acceptate (currency): EUR, RON, USD, GBP, CHF, HUF.)~",
                              R"~(Sumele și cantitățile (units, unit_price, commission, execution_rate, withheld, extra_fee, extra_fee_rate): șiruri numerice nenegative cu separator „.”, maximum 16 cifre întregi și 8 zecimale (de ex. "128.40"). Omite valorile necunoscute — nu presupune niciodată "0".)~"}},
                        {.title = R"~(Brokeri, grupuri și poziții)~", .items = {R"~(brokers[]: { ref, id?, name?, account_name?, account_label?, base_currency?, legal_entity?, entity_country? }. Folosește id (UUID) pentru un broker existent sau name + base_currency pentru unul nou.)~", R"~(groups[]: { ref, id?, name? }. Grup opțional; setează position.group_ref la null pentru pozițiile fără grup.)~", R"~(positions[]: { ref, broker_ref, group_ref, holding_id?, instrument_id?, instrument?, issues? }. Grupează toate tranzacțiile aceluiași instrument la același broker într-o singură poziție.)~", R"~(instrument: { ticker, exchange, currency, asset_type, isin?, issuer_country?, income_country?, name?, preferred_price? }, unde asset_type este ETF, share, bond, fund, crypto sau other, iar preferred_price este bid, ask sau last_trade.)~", R"~(Regula țării sursă: titlurile de valoare (ETF, share, bond, fund) necesită un cod ISO din 2 litere (issuer_country și/sau income_country, de ex. "IE", "US"). Nu îl deduce din broker sau bursă; lasă null dacă lipsește și selectează-l la pasul 1.)~"}},
                        {.title = R"~(Tranzacții și rânduri neprocesate)~",
                         .items =
                             {R"~(transactions[]: { ref, position_ref, source_row, type ("buy" | "sell"), traded_on ("YYYY-MM-DD"), settled_on?, sequence?, units?, unit_price?, commission?, reference?, execution_currency?, execution_rate?, withheld?, extra_fee_currency?, extra_fee?, extra_fee_rate?, issues? }.)~",
                              R"~(sequence (număr întreg >= 1) este obligatoriu când aceeași poziție are atât cumpărări, cât și vânzări în aceeași zi sau mai multe vânzări în aceeași zi.)~",
                              R"~(Pentru vânzări ("sell"): setează withheld ("0" dacă nu s-a reținut impozit, null/omis dacă este necunoscut); dacă execution_currency diferă de moneda listării, include execution_rate.)~",
                              R"~(unprocessed[]: { source_row, position_ref?, event_type, reason, affects_holdings }. Include aici evenimentele non-tranzacționare: affects_holdings: false pentru dividende, dobânzi sau mișcări de numerar și true pentru split-uri, transferuri de poziții sau solduri inițiale lipsă (ceea ce blochează în siguranță poziția respectivă de la un import parțial).)~"}},
                    }},
            .example_heading = R"~(Exemplu JSON complet și valid)~",
            .example_hint =
                R"~(Poți copia acest exemplu și îl poți trimite ca șablon asistentului tău AI împreună cu extrasul de la broker.)~",
            .copy_label = R"~(copiază exemplul JSON)~",
            .copied_label = R"~(copiat)~",
        },
    }};

}  // namespace

// Returns a view of a constant, so it stays valid for the whole run and nobody has to free it. The
// card shows this same text. Its records are linked by ref: tx_1 and tx_2 name pos_vwce, which
// names ibkr_main and grp_etf, so renaming one ref means changing each place that uses it. The
// trades also fit together: 10 units bought on 2025-01-15 and 4 sold on 2025-06-20 leave 6. The
// dividend row has affects_holdings false, since by the guide's own rule true would block the
// position. An edit also has to keep the form and byte count noted at the constant.
std::string_view example_proposal() { return EXAMPLE; }

// The index is not checked, so the value must be one of the three languages: 0 gives the first
// entry and 2 the last. A new Locale needs its entry in TEXTS before it can be passed here. The
// returned reference and the views inside it point to static data, so callers may keep them
// without copying. Because the entries hold vectors, TEXTS is built when the program starts and
// not at compile time; code that runs during the start-up of another source file must not rely on
// it yet.
const ImportGuideTexts& guide_texts(Locale locale) { return TEXTS[static_cast<std::size_t>(locale)]; }

}  // namespace norvex::views::import_guide
