// The exact text of large answers, pinned by length and SHA-256 so that a change of one byte anywhere fails:
// query pages of a company of generated customers run in-process at fixed times (paging, filters, ordering
// over members of mixed types, projection, counts, and the same queries again after writes), and the
// bundled companies' pages, reads and batches over HTTP, JSON and XML, with the answer's time taken out.
#include <openssl/evp.h>

#include <cstdio>

#include "tests/emulator/emulator_harness.h"
#include "tools/qbo-emulator/src/customer_generator.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/query_exec.h"

namespace emulator_test {
namespace {

using qbo_emulator::Clock;
using qbo_emulator::Company;
using qbo_emulator::Fault;

// Hashes the text by its size rather than up to a NUL, and spells the digest in lower-case hex. A
// failed digest gives an empty string, which equals none of the 64-character hashes in the tables,
// so the failure shows up as a failed expectation in expect_pinned.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  std::string hex;
  // Two hex digits and the terminating NUL that snprintf writes.
  char pair[3];
  // The bound is the size EVP_Digest reported, 32 for SHA-256, and not the capacity of the buffer,
  // whose remaining bytes are not part of the digest.
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// One expected answer. The in-process tests run request as the query itself, while the HTTP cases
// use it just as a label in failure messages.
struct Pinned {
  const char* request;
  size_t length;
  const char* sha256;
};

// Both checks are EXPECT and not ASSERT, so the remaining cases of a table still run after one
// differs. The printed text is cut to 300 bytes because a page can exceed a megabyte.
void expect_pinned(const Pinned& pinned, const std::string& text) {
  EXPECT_EQ(text.size(), pinned.length) << pinned.request << "\n" << text.substr(0, 300);
  EXPECT_EQ(sha256_hex(text), pinned.sha256) << pinned.request << "\n" << text.substr(0, 300);
}

// Enough for two full pages of 1000 and part of a third. The 26 multiples of 97 are made inactive,
// which leaves 2574 active customers, so the page from 2001 has 574 rows: 691233 bytes at about
// 1204 a customer. Another number here would change pinned texts.
constexpr long long kCustomers = 2600;
constexpr int64_t kFirstUpdate = 1750000000000;  // 2025-06-15T08:06:40-07:00

// A company of generated customers updated a minute and a second apart, a few of them inactive, owing money
// (integers and reals) or with Notes of every kind ORDERBY has to put in order.
class PageTextTest : public ::testing::Test {
 protected:
  // Runs for each test on a new fixture object, so the writes of one test don't reach another.
  // Update times are computed from the id and kFirstUpdate, not from the present moment, which
  // would change the hashes from run to run. Customer 2600 comes 158600 seconds after
  // kFirstUpdate, at 2025-06-17T04:10:00-07:00.
  void SetUp() override {
    for (long long id = 1; id <= kCustomers; ++id) {
      qbo_emulator::JsonPtr customer =
          qbo_emulator::generate_customer(id, id, kFirstUpdate + id * 61000, clock_);
      // The json_object_set_new calls take over the reference to the new value, so nothing is
      // released here.
      if (id % 97 == 0) json_object_set_new(customer.get(), "Active", json_false());
      // Dividing by 8 gives fractions that a double holds exactly: id 13 owes 1.625. Id 104 owes
      // 13.0, which is still stored as a real, so the text of whole-valued reals is pinned too.
      if (id % 13 == 0)
        json_object_set_new(customer.get(), "Balance", json_real(static_cast<double>(id) / 8));
      // An integer beside the reals of Balance; id 221, a multiple of both 13 and 17, carries the
      // two kinds together.
      if (id % 17 == 0) json_object_set_new(customer.get(), "BalanceWithJobs", json_integer(id));
      // The store is given the same update time as the generator, and the customer is moved in, so
      // it can't be used after this line.
      company_.put("Customer", id, std::move(customer), kFirstUpdate + id * 61000);
    }
    // The values go to ids 1, 4, 7 and so on up to 40, in this order. The order matters: "12.5"
    // lands on id 16, which the query on Notes = '12.5' has to find. Each new value is an owned
    // reference that the loop below hands to a customer.
    json_t* const notes[] = {json_integer(5),
                             json_true(),
                             json_null(),
                             json_string("2025-01-01T00:00:00Z"),
                             json_string("0042"),
                             json_string("12.5"),
                             json_string("apple"),
                             json_string("Banana"),
                             json_pack("{s:s}", "value", "7"),
                             json_real(3.5),
                             json_string("2024-12-31"),
                             json_false(),
                             json_string("42"),
                             nullptr};
    long long id = 1;
    for (json_t* note : notes) {
      // The change is made on a copy and put back as a write, rather than made in the stored
      // object behind the store's back.
      qbo_emulator::JsonPtr customer = qbo_emulator::deep_copy(company_.find("Customer", id)->object.get());
      // json_null() is a real value and not a null pointer, so it is stored as a null member. The
      // nullptr entry alone reaches the branch that removes Notes, which lets the ordering tests
      // cover both a null and an absent member.
      if (note) {
        json_object_set_new(customer.get(), "Notes", note);
      } else {
        json_object_del(customer.get(), "Notes");
      }
      company_.put("Customer", id, std::move(customer), kFirstUpdate + id * 61000);
      id += 3;
    }
  }

  // Answers a refused query as text beginning with "fault: ", so refusals can be pinned in the
  // same table as pages. MAXRESULTS 1001, one over the largest page used here, is such a case.
  std::string run(const char* text) {
    std::string response;
    Fault fault;
    if (!qbo_emulator::run_query(company_, text, clock_.zone(), &response, &fault))
      return "fault: " + fault.message + ": " + fault.detail;
    return response;
  }

  // Generation and queries share this clock, the queries through its zone, so times are written
  // under the same zone in both.
  Clock clock_;
  Company company_{"production", "4620816365000000001"};
};

// The cases also vary the spelling: lower-case keywords and entity, MAXRESULTS before
// STARTPOSITION, and balancewithjobs for BalanceWithJobs. A query without MAXRESULTS gives a page
// of 100, and a start of 9000, past the last row, gives an answer of two bytes and not a fault.
TEST_F(PageTextTest, QueryPagesKeepTheirExactText) {
  const Pinned cases[] = {
      {"SELECT * FROM Customer STARTPOSITION 1001 MAXRESULTS 1000", 1204108,
       "bb515d597612c28d8a2296c43cd17490ddc872d75240846a904b22499f631a77"},
      {"select * from customer", 118202, "17648d595a390b538bc877935272288ab211f73d5e53b11a8357837db4b4aac2"},
      {"SELECT * FROM Customer STARTPOSITION 2001 MAXRESULTS 1000", 691233,
       "d71c1be25d273a1937c2d0fe44859c19210b62125f756cd20d3f982f72a3933d"},
      {"SELECT * FROM Customer STARTPOSITION 9000", 2,
       "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
      {"SELECT * FROM Customer WHERE Active IN (true, false) MAXRESULTS 1000 STARTPOSITION 1501", 1204244,
       "18d6d5c7fdea64a48c5221624ffff14a54f8c52085731fbbe6bf6f215290aea7"},
      {"SELECT * FROM Customer WHERE DisplayName LIKE '%bakery%' ORDERBY DisplayName DESC MAXRESULTS 1000",
       280704, "7e01db8fe022f3ed152b55ea41b75a45c076d21deae769192845652b6a0c0fa8"},
      {"SELECT * FROM Customer ORDERBY MetaData.LastUpdatedTime DESC STARTPOSITION 501 MAXRESULTS 1000",
       1204129, "d102562ef4749fb8a09c2bf681d19e9b3758efd5b0e79e9f62769eb99beafee7"},
      {"SELECT Id, DisplayName, Balance, balancewithjobs FROM Customer ORDERBY Balance DESC, Id MAXRESULTS "
       "1000",
       228874, "74119e9c9c1a72d32b6f403cfef9e97295ae1f76e38cfed07d3e264b000743bb"},
      {"SELECT count(*) FROM Customer WHERE Taxable = true", 19,
       "863b64dcba3e18ec8cecd22ed593660137cf299a1f6ab6fb641ff1eb22d4b737"},
      {"SELECT * FROM Customer WHERE Id >= '100' AND Id < '2000' ORDERBY PrimaryEmailAddr.Address "
       "STARTPOSITION 201 MAXRESULTS 300",
       360210, "51b4b40c04f7ef1be9231c712c35e52bf882987238e95aed4bf882f1a4500658"},
      {"SELECT * FROM Customer ORDERBY Notes MAXRESULTS 1000", 1192325,
       "c2ea60da12f3b452a9ad04ff49107bb30087b3fb6b7672460548f887e32248c8"},
      {"SELECT * FROM Customer ORDERBY Notes DESC, DisplayName STARTPOSITION 2 MAXRESULTS 1000", 1199336,
       "8eebd44130227fbf109c52efd68f8266476a66887ae85980b74711c19ebf0f55"},
      {"SELECT * FROM Customer WHERE Balance > '0' ORDERBY FamilyName, GivenName DESC", 119518,
       "51f3c3f0d0b6e329b4729c74b59c68aec787e3509257222b7863bb83cb14f176"},
      {"SELECT * FROM Customer WHERE MetaData.LastUpdatedTime >= '2025-06-16T02:00:00-07:00' MAXRESULTS 1000",
       1204191, "8fcf533256992b5fccaf5829cf02befd8d2be21206127c204f655ae8336c11bb"},
      {"SELECT * FROM Customer WHERE Notes = '12.5'", 1218,
       "4d67c294fff3262feaa658a1f4778cbe80ab48dd1ca81dcba55b81eab7bb37d5"},
      {"SELECT count(*) FROM Customer", 19,
       "cefe685afda31ef049ee5979c877e5e7fb143524c85cddfc507b86f62a229b58"},
      {"SELECT * FROM Customer MAXRESULTS 1001", 94,
       "b75c4ce92016d4bf8f127d5b42097f9861cb48eb32d8dc6f8f38fc7f95da1959"},
  };
  for (const Pinned& c : cases) expect_pinned(c, run(c.request));
}

// The queries run once before the writes on purpose: an order or a page kept from the first run
// and not renewed by put or mark_deleted would answer the old text in the second run and fail.
TEST_F(PageTextTest, PagesAfterWritesShowTheWrites) {
  const Pinned before[] = {
      {"SELECT * FROM Customer STARTPOSITION 1001 MAXRESULTS 1000", 1204108,
       "bb515d597612c28d8a2296c43cd17490ddc872d75240846a904b22499f631a77"},
      {"SELECT * FROM Customer ORDERBY DisplayName MAXRESULTS 1000", 1199200,
       "535ba7941c97ef69075b38682ac3c3eec0507bf6d4bd83265d57432b136b7f2d"},
      {"SELECT count(*) FROM Customer", 19,
       "cefe685afda31ef049ee5979c877e5e7fb143524c85cddfc507b86f62a229b58"},
  };
  for (const Pinned& c : before) expect_pinned(c, run(c.request));
  // One made inactive, one deleted, one renamed, one added at the end.
  qbo_emulator::JsonPtr inactive = qbo_emulator::deep_copy(company_.find("Customer", 1200)->object.get());
  // Counting active customers by Id, the 1001st is 1011 and the 2000th is 2020, so ids 1200, 1300
  // and 1400 all fall inside the page from 1001. With two of them gone, the page has to reach two
  // customers further, to 2022.
  json_object_set_new(inactive.get(), "Active", json_false());
  // The time is again a fixed one. It is earlier than the time the customer had before, so a write
  // here does not depend on moving time forward.
  company_.put("Customer", 1200, std::move(inactive), kFirstUpdate);
  company_.mark_deleted("Customer", 1300, kFirstUpdate);
  qbo_emulator::JsonPtr renamed = qbo_emulator::deep_copy(company_.find("Customer", 1400)->object.get());
  json_object_set_new(renamed.get(), "DisplayName", json_string("Aaron's Bakery"));
  company_.put("Customer", 1400, std::move(renamed), kFirstUpdate);
  // Id 2601 follows the last generated one, so no existing customer is replaced.
  company_.put("Customer", kCustomers + 1,
               qbo_emulator::generate_customer(kCustomers + 1, kCustomers + 1, kFirstUpdate, clock_),
               kFirstUpdate);
  // One customer left the active ones by each of two writes and one came in, so 2574 becomes 2573.
  // The count has the same length before and after, and just its hash tells them apart; the page
  // from 2001 is 1219 bytes shorter, one customer less.
  const Pinned after[] = {
      {"SELECT * FROM Customer STARTPOSITION 1001 MAXRESULTS 1000", 1204123,
       "72db1ce478a920b2173ab1345da5bd533be0638f82d9aad2047299d4a08d697e"},
      {"SELECT * FROM Customer ORDERBY DisplayName MAXRESULTS 1000", 1199206,
       "7f0804f7ba60513a808986951555da3e4bbb60337299be70db47fc130be8a629"},
      {"SELECT count(*) FROM Customer", 19,
       "8827ed76528f3125fd7ebda66d99d2189814f1fcc26578bfec3ce778899c7492"},
      {"SELECT * FROM Customer STARTPOSITION 2001 MAXRESULTS 1000", 690014,
       "d2ac9e6d5b08f9a2b5cd55218a1a428fae7a8d451494ced6e6ba5420b6f3a949"},
  };
  for (const Pinned& c : after) expect_pinned(c, run(c.request));
}

// The text with the value of every "time":"…" member and time="…" attribute taken out.
std::string without_times(std::string text) {
  for (const char* opening : {"\"time\":\"", "time=\""}) {
    size_t at = 0;
    while ((at = text.find(opening, at)) != std::string::npos) {
      size_t start = at + std::string(opening).size();
      size_t end = text.find('"', start);
      // A value without a closing mark is left as it is, since there is no end to erase up to.
      if (end == std::string::npos) break;
      text.erase(start, end - start);
      // After the erase, start is the place of the closing mark. Going on from there moves past
      // the opening just handled; searching from its beginning again would find it forever.
      at = start;
    }
  }
  return text;
}

class BundledAnswerTextTest : public EmulatorTest {};

// One HTTP request with the text its answer must have. The payload is ignored for a GET of
// anything but "query".
struct HttpCase {
  const char* method;
  const char* resource;  // under the sandbox company
  const char* payload;   // the query text of a GET query, the body of a POST
  // Chooses the Accept header of the request, and with it the form of the answer; the body of a
  // POST is JSON either way.
  bool xml;
  Pinned pinned;
};

TEST_F(BundledAnswerTextTest, PagesReadsAndBatchesKeepTheirExactText) {
  const char* batch =
      R"({"BatchItemRequest":[{"bId":"1","Query":"select * from Customer maxresults 30"},
          {"bId":"2","Query":"select * from Invoice"},{"bId":"3","Query":"select * from Item orderby Name"}]})";
  // Kept in a variable of its own because the table stores its c_str(), which must stay valid
  // until the loop has ended.
  const std::string company_info = std::string("companyinfo/") + kSandboxRealm;
  const HttpCase cases[] = {
      {"GET",
       "query",
       "select * from Customer maxresults 1000",
       false,
       {"customers", 36278, "4ebbd7bc3ac9e377be480b5a1dacdfb0a7bc5c1f0061c4a03912b03c6142f3e3"}},
      {"GET",
       "query",
       "select * from Customer maxresults 1000",
       true,
       {"customers as XML", 49731, "0a832fae8dfce823641edcc5cd7d91f8f888d8a31d242d0e7723535ba9b58955"}},
      {"GET",
       "query",
       "select * from Invoice orderby TotalAmt desc",
       false,
       {"invoices", 4170, "4b8a753cb92f9cdfa5fbd765d60ec5d29801a4f2ac76b3d7f2c5a1f272c5defa"}},
      {"GET",
       "query",
       "select * from Invoice",
       true,
       {"invoices as XML", 5674, "56e970d9e8888f229bc1b5163de970fa323f32d3c714c9bb5b32c1d43acc0231"}},
      {"GET",
       "query",
       "select Id, DisplayName, Balance from Customer orderby Balance desc",
       false,
       {"projection", 7602, "a52b88168cc83a22758d715208f763b7b0ab7bd563d43efa872eac3dc8242fa4"}},
      {"GET",
       "invoice/130",
       "",
       false,
       {"invoice read", 1367, "d9a01e398ec9e4d924476d826ba1048f04f1e0396a9e0c6df919dd0c4c83f752"}},
      {"GET",
       "invoice/130",
       "",
       true,
       {"invoice read as XML", 1934, "9d3a8a6c92fe021119016e8c03c88b650583f464547f0d7e2f3ae66f8f3149c1"}},
      {"GET",
       "customer/58",
       "",
       false,
       {"customer read", 1049, "8d475583f21a839618fca99be0d26a1d31ff82a96be884a38811c81916352c56"}},
      {"GET",
       company_info.c_str(),
       "",
       false,
       {"company info", 836, "95f5684dadc941585dc4411977238471da4627a3fc0fb92a720be5e8fa03cb02"}},
      {"GET",
       "preferences",
       "",
       false,
       {"preferences", 2673, "3084454e701ccd2fbf0a095a4004420d55757efba7f8ddf5f2cc993eb8af7895"}},
      {"POST",
       "batch",
       batch,
       false,
       {"batch", 35404, "b772dff1a999ac27374e7e72da18caa197253935be2091c391435b2f1a09f17c"}},
      {"POST",
       "batch",
       batch,
       true,
       {"batch as XML", 48347, "f00ee7c989b3c49888731495cca02e926268cf7e5a78dc2ec87ca4f4bb8b08ff"}},
  };
  for (const HttpCase& c : cases) {
    httplib::Headers headers = bearer();
    // The assignment replaces the whole set of headers, so the Authorization header has to be
    // given again beside Accept.
    if (c.xml) headers = {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}};
    // Three ways to send a case: a POST with the payload as its body, a query with the payload as
    // a parameter, and a plain read.
    Answer answer = std::string(c.method) == "POST"
                        ? post(api(c.resource), c.payload, "application/json", headers)
                        : (std::string(c.resource) == "query"
                               ? get(api("query"), {{"query", c.payload}, {"minorversion", "75"}}, headers)
                               : get(api(c.resource), {{"minorversion", "75"}}, headers));
    EXPECT_EQ(answer.status, 200) << c.pinned.request << "\n" << answer.body;
    expect_pinned(c.pinned, without_times(answer.body));
  }
}

// Markup characters, quotation marks and control characters, in element text and in attributes (a
// reference's name).
TEST_F(BundledAnswerTextTest, XmlEscapesTextAndAttributes) {
  // The raw string leaves the escapes to the JSON parser, so the name really holds quotation
  // marks, U+0001 and a tab.
  Answer created = api_post("customer", R"({"DisplayName":"Fern \"&\" <Sons>'\u0001\tend"})");
  ASSERT_EQ(created.status, 200) << created.body;
  std::string id = str(json_object_get(created.json().get(), "Customer"), "Id");
  // The request gives the customer by id alone; the name expected in the attribute below is filled
  // in by the emulator.
  Answer invoice = api_post("invoice", R"({"Line":[{"Amount":100,"DetailType":"SalesItemLineDetail",
      "SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],"CustomerRef":{"value":")" +
                                           id + R"("}})");
  ASSERT_EQ(invoice.status, 200) << invoice.body;
  std::string invoice_id = str(json_object_get(invoice.json().get(), "Invoice"), "Id");
  httplib::Headers xml = {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}};
  Answer customer = get(api("customer/" + id), {}, xml);
  // In element text the quotation marks stay as they are, while &, < and > are escaped. XML 1.0
  // does not allow U+0001, so U+FFFD stands in its place, here as its UTF-8 bytes EF BF BD; the
  // tab is allowed and stays.
  EXPECT_NE(customer.body.find("<DisplayName>Fern \"&amp;\" &lt;Sons&gt;'\xEF\xBF\xBD\tend</DisplayName>"),
            std::string::npos)
      << customer.body;
  Answer read = get(api("invoice/" + invoice_id), {}, xml);
  // An attribute ends at a quotation mark, so there the marks must be escaped as &quot; too. The
  // apostrophe needs no escape in either place, as the attribute is written in double quotation
  // marks.
  EXPECT_NE(read.body.find("<CustomerRef name=\"Fern &quot;&amp;&quot; &lt;Sons&gt;'\xEF\xBF\xBD\tend\">" +
                           id + "</CustomerRef>"),
            std::string::npos)
      << read.body;
}

}  // namespace
}  // namespace emulator_test
