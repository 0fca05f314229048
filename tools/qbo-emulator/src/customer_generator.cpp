/*
 * Builds made-up customers as JSON, worked out from a serial number, with the Id and times
 * supplied by the caller. The serial picks names, trade, street and city from fixed lists through
 * pick, and is also written into the company name and email. generate_customer makes the strings
 * first, then one address object, then packs them all into the customer. Nothing is kept between
 * calls.
 */
#include "tools/qbo-emulator/src/customer_generator.h"

#include <string>

namespace qbo_emulator {

namespace {
const char* const kGiven[] = {"Amelia", "Bruno", "Chiara", "Dmitri", "Elena", "Farid", "Grace", "Hugo",
                              "Ingrid", "Jonas", "Keiko",  "Luis",   "Maya",  "Nils",  "Olga",  "Pavel"};
const char* const kFamily[] = {"Abbott", "Brennan", "Castillo",  "Dunmore",  "Eriksen",   "Fontaine", "Garza",
                               "Hollis", "Iverson", "Jaramillo", "Kowalski", "Lindqvist", "Moreau"};
const char* const kTrade[] = {"Landscaping", "Bakery",    "Plumbing", "Design Studio",
                              "Bike Repair", "Catering",  "Books",    "Florist",
                              "Roofing",     "Tailoring", "Hardware"};
const char* const kStreet[] = {"Oak St.", "Maple Ave.", "Harbor Rd.", "Pine Ct.", "Cedar Ln.", "Elm Blvd."};
const char* const kCity[] = {"Bayshore", "Sunnyvale", "Middlefield", "Tucson", "Fremont", "Redwood City"};
// Read with the same serial as kCity, so the two lists pair up by position: index 3 is Tucson and
// AZ. An entry added to one needs its partner in the other.
const char* const kState[] = {"CA", "CA", "CA", "AZ", "CA", "CA"};

template <size_t N>
const char* pick(const char* const (&list)[N], long long n) {
  // The remainder wraps n round the list. n must be zero or more: a negative remainder would
  // become a huge index outside the list.
  return list[static_cast<size_t>(n % static_cast<long long>(N))];
}
}  // namespace

JsonPtr generate_customer(long long serial, long long id, int64_t now_ms, const Clock& clock) {
  // The divisors make the lists advance at different speeds. Serial 25 gives Jonas (25 % 16 = 9),
  // Iverson (25 / 3 = 8) and Design Studio (25 / 7 = 3), so the company is "Iverson Design Studio
  // 25".
  std::string given = pick(kGiven, serial), family = pick(kFamily, serial / 3);
  std::string company = std::string(family) + " " + pick(kTrade, serial / 7) + " " + std::to_string(serial);
  std::string phone = "(415) 555-" + std::to_string(1000 + serial % 9000);
  std::string email = given + "." + family + std::to_string(serial) + "@example.com";
  std::string street = std::to_string(100 + serial % 9800) + " " + pick(kStreet, serial);
  std::string postal = std::to_string(94000 + serial % 999);
  std::string stamp = clock.format(now_ms);
  std::string id_text = std::to_string(id);
  json_t* address = json_pack("{s:s,s:s,s:s,s:s,s:s,s:s,s:s}", "Id", id_text.c_str(), "Line1", street.c_str(),
                              "City", pick(kCity, serial), "CountrySubDivisionCode", pick(kState, serial),
                              "PostalCode", postal.c_str(), "Lat", "37.4530553", "Long", "-122.1178261");
  // BillAddr takes over the reference to address (o) and ShipAddr adds one of its own (O), so both
  // members are the same node and a change through one shows in the other. Arguments are matched
  // to the format by position alone, so a new member needs its place in both.
  JsonPtr customer(json_pack(
      "{s:b,s:o,s:O,s:s,s:b,s:b,s:i,s:i,s:{s:s,s:s},s:s,s:{s:s},s:s,s:b,s:s,s:s,s:{s:s,s:s},s:s,s:s,s:s,"
      "s:s,s:s,s:s,s:b,s:{s:s},s:{s:s},s:{s:s},s:{s:s},s:s,s:{s:s}}",
      "Taxable", serial % 2 == 0, "BillAddr", address, "ShipAddr", address, "Notes", "Generated customer",
      "Job", 0, "BillWithParent", 0, "Balance", 0, "BalanceWithJobs", 0, "CurrencyRef", "value", "USD",
      "name", "United States Dollar", "PreferredDeliveryMethod", "Email", "SalesTermRef", "value", "3",
      "domain", "QBO", "sparse", 0, "Id", id_text.c_str(), "SyncToken", "0", "MetaData", "CreateTime",
      stamp.c_str(), "LastUpdatedTime", stamp.c_str(), "GivenName", given.c_str(), "FamilyName",
      family.c_str(), "FullyQualifiedName", company.c_str(), "CompanyName", company.c_str(), "DisplayName",
      company.c_str(), "PrintOnCheckName", company.c_str(), "Active", 1, "PrimaryPhone", "FreeFormNumber",
      phone.c_str(), "Mobile", "FreeFormNumber",
      ("(650) 555-" + std::to_string(2000 + serial % 7000)).c_str(), "PrimaryEmailAddr", "Address",
      email.c_str(), "WebAddr", "URI", ("https://www.example.com/c" + std::to_string(serial)).c_str(),
      "ResaleNum", std::to_string(700000 + serial).c_str(), "DefaultTaxCodeRef", "value", "2"));
  return customer;
}

}  // namespace qbo_emulator
