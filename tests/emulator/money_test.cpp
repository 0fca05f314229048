// Money that adds up: discounts take from the total, payments lower the balances of the invoices they pay
// and link both ways, and a customer's balance is what its open invoices still ask.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Lines worth 100 (Design, 4 × 25) and 50 (Installation, 1 × 50) for customer 62, then `more` lines.
std::string invoice_body(const std::string& customer, const std::string& more = "") {
  // The extra lines go in just before the closing bracket of the list, so the text passed in must
  // begin with a comma. Left empty, it gives an invoice of 150.
  return R"({"CustomerRef":{"value":")" + customer + R"("},"Line":[
      {"Amount":100,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"},"UnitPrice":25,"Qty":4}},
      {"Amount":50,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"7"}}})" +
         more + "]}";
}

class MoneyTest : public EmulatorTest {
 protected:
  // Returns the first member that is not the time, so that callers need only the lower-case name
  // used in the path and not the one used in the body. The result goes through json_ref because
  // the parsed body is released on return.
  JsonPtr read(const std::string& entity, const std::string& id) {
    Answer answer = get(api(entity + "/" + id), {}, bearer());
    EXPECT_EQ(answer.status, 200) << answer.body;
    JsonPtr body = answer.json();
    const char* key;
    json_t* value;
    json_object_foreach(body.get(), key, value) {
      if (std::string(key) != "time") return qbo_emulator::json_ref(value);
    }
    return nullptr;
  }
  // Gives 0 for a member that is missing or holds no number, as json_number_value does.
  double number(const json_t* object, const char* member) {
    return json_number_value(json_object_get(object, member));
  }
  JsonPtr created(const Answer& answer, const char* entity) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    JsonPtr body = answer.json();
    return qbo_emulator::json_ref(json_object_get(body.get(), entity));
  }
  // Whether `object`'s LinkedTxn names `id` of `type`.
  bool links(const json_t* object, const std::string& id, const char* type) {
    // The Id and the type must match on the same link. An object without LinkedTxn gives no rounds
    // and so false. It serves for an invoice and for a single line of a payment, since both keep
    // their links under that name.
    size_t index;
    json_t* link;
    json_array_foreach(json_object_get(object, "LinkedTxn"), index, link) {
      if (str(link, "TxnId") == id && str(link, "TxnType") == type) return true;
    }
    return false;
  }
};

TEST_F(MoneyTest, DiscountsTakeFromTheTotal) {
  // Both cases start from 150. The first takes off 15 and leaves 135. The second sends no amount,
  // so the emulator has to work it out: 150 × 12.5 / 100 = 18.75, which leaves 131.25.
  struct Case {
    const char* what;
    std::string discount;
    double discount_amount;
    double total;
  } cases[] = {
      {"an amount",
       R"({"Amount":15,"DetailType":"DiscountLineDetail","DiscountLineDetail":{"PercentBased":false}})", 15,
       135},
      {"a percentage of the subtotal",
       R"({"DetailType":"DiscountLineDetail","DiscountLineDetail":{"PercentBased":true,"DiscountPercent":12.5}})",
       18.75, 131.25},
  };
  for (const Case& c : cases) {
    JsonPtr invoice = created(api_post("invoice", invoice_body("62", "," + c.discount)), "Invoice");
    EXPECT_DOUBLE_EQ(number(invoice.get(), "TotalAmt"), c.total) << c.what;
    EXPECT_DOUBLE_EQ(number(invoice.get(), "Balance"), c.total) << c.what;
    const json_t* lines = json_object_get(invoice.get(), "Line");
    // Three lines are sent and four come back: the two sales lines, a subtotal the emulator puts
    // in, and the discount. The count is asserted first because the checks below go by position.
    ASSERT_EQ(json_array_size(lines), 4u) << c.what;
    EXPECT_EQ(str(json_array_get(lines, 2), "DetailType"), "SubTotalLineDetail") << c.what;
    EXPECT_DOUBLE_EQ(number(json_array_get(lines, 2), "Amount"), 150) << c.what << ": the subtotal before it";
    EXPECT_EQ(str(json_array_get(lines, 3), "DetailType"), "DiscountLineDetail") << c.what;
    EXPECT_DOUBLE_EQ(number(json_array_get(lines, 3), "Amount"), c.discount_amount) << c.what;
  }
}

TEST_F(MoneyTest, PaymentsAndWritesKeepInvoiceAndCustomerBalances) {
  JsonPtr customer = read("customer", "62");
  // Starting from 0 lets each later customer balance equal that of the one invoice. It relies on
  // the bundled data being in place, as the discount test leaves invoices on the same customer.
  ASSERT_DOUBLE_EQ(number(customer.get(), "Balance"), 0) << "customer 62 owes nothing in the bundled data";
  JsonPtr invoice = created(api_post("invoice", invoice_body("62")), "Invoice");
  const std::string invoice_id = str(invoice.get(), "Id");
  // The head is either empty, for a new payment, or holds the Id and SyncToken with a trailing
  // comma, for an update. to_string writes 60 as 60.000000, which is still a valid JSON number.
  auto payment_body = [&](const std::string& head, double total, double applied) {
    return "{" + head + R"("CustomerRef":{"value":"62"},"TotalAmt":)" + std::to_string(total) +
           R"(,"Line":[{"Amount":)" + std::to_string(applied) + R"(,"LinkedTxn":[{"TxnId":")" + invoice_id +
           R"(","TxnType":"Invoice"}]}]})";
  };
  JsonPtr payment = created(api_post("payment", payment_body("", 100, 60)), "Payment");
  const std::string payment_id = str(payment.get(), "Id");
  // 100 received less 60 applied to the invoice leaves 40.
  EXPECT_DOUBLE_EQ(number(payment.get(), "UnappliedAmt"), 40);

  // The steps run in order on one invoice and one payment, each starting from what the last one
  // left. With 60 of 150 applied, 90 is open; raising that to 150 leaves 0; voiding the payment
  // brings back 150; the new line makes it 80; voiding the invoice ends at 0. A step without a
  // resource posts nothing and only checks.
  struct Step {
    const char* what;
    std::string resource, body;
    httplib::Params params;
    double invoice_balance, customer_balance;
    bool linked;
  } steps[] = {
      {"the payment made", "", "", {}, 90, 90, true},
      {"the payment applying the whole balance",
       "payment",
       payment_body(R"("Id":")" + payment_id + R"(","SyncToken":"0",)", 200, 150),
       {},
       0,
       0,
       true},
      {"the payment voided",
       "payment",
       R"({"Id":")" + payment_id + R"(","SyncToken":"1"})",
       {{"operation", "update"}, {"include", "void"}},
       150,
       150,
       false},
      {"the invoice's lines changed",
       "invoice",
       R"({"Id":")" + invoice_id + R"(","SyncToken":"{sync}","sparse":true,"Line":[{"Amount":80,
          "DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"}}}]})",
       {},
       80,
       80,
       false},
      {"the invoice voided",
       "invoice",
       R"({"Id":")" + invoice_id + R"(","SyncToken":"{sync}"})",
       {{"operation", "void"}},
       0,
       0,
       false},
  };
  for (const Step& step : steps) {
    if (!step.resource.empty()) {
      // Each payment that changes what it applies makes a new version of the invoice.
      std::string body = step.body;
      size_t sync = body.find("{sync}");
      // The token is read just before the post, since a fixed number would be stale after the
      // payment steps. The payment's own tokens can be written out, as only these steps change it.
      if (sync != std::string::npos)
        body.replace(sync, 6, str(read("invoice", invoice_id).get(), "SyncToken"));
      Answer answer = api_post(step.resource, body, step.params);
      ASSERT_EQ(answer.status, 200) << step.what << ": " << answer.body;
    }
    JsonPtr now_invoice = read("invoice", invoice_id);
    EXPECT_DOUBLE_EQ(number(now_invoice.get(), "Balance"), step.invoice_balance) << step.what;
    EXPECT_EQ(links(now_invoice.get(), payment_id, "Payment"), step.linked) << step.what;
    JsonPtr now_customer = read("customer", "62");
    EXPECT_DOUBLE_EQ(number(now_customer.get(), "Balance"), step.customer_balance) << step.what;
    EXPECT_DOUBLE_EQ(number(now_customer.get(), "BalanceWithJobs"), step.customer_balance) << step.what;
  }
  // By now the payment has been voided. Its line still names the invoice, although the invoice no
  // longer names the payment.
  JsonPtr paid = read("payment", payment_id);
  const json_t* line = json_array_get(json_object_get(paid.get(), "Line"), 0);
  EXPECT_TRUE(links(line, invoice_id, "Invoice")) << "the payment's side of the link";

  // A link to an invoice that does not exist refuses the whole payment.
  Answer dangling = api_post("payment", R"({"CustomerRef":{"value":"62"},"TotalAmt":5,"Line":[{"Amount":5,
      "LinkedTxn":[{"TxnId":"99999","TxnType":"Invoice"}]}]})");
  EXPECT_EQ(dangling.status, 400);
  EXPECT_NE(dangling.body.find("\"code\":\"610\""), std::string::npos) << dangling.body;
}

TEST_F(MoneyTest, DeletingAPaymentOrAnInvoiceGivesTheBalanceBack) {
  JsonPtr bundled = read("invoice", "132");
  EXPECT_DOUBLE_EQ(number(bundled.get(), "Balance"), 50) << "150 less the bundled payment's 100";
  EXPECT_TRUE(links(bundled.get(), "160", "Payment"));
  EXPECT_DOUBLE_EQ(number(read("customer", "61").get(), "Balance"), 50);

  ASSERT_EQ(api_post("payment", R"({"Id":"160","SyncToken":"0"})", {{"operation", "delete"}}).status, 200);
  JsonPtr unpaid = read("invoice", "132");
  // The 100 that the payment had covered is owed again: 50 + 100 = 150, on the invoice and on the
  // customer alike.
  EXPECT_DOUBLE_EQ(number(unpaid.get(), "Balance"), 150);
  EXPECT_FALSE(links(unpaid.get(), "160", "Payment"));
  EXPECT_DOUBLE_EQ(number(read("customer", "61").get(), "Balance"), 150);

  // Deleting the payment changed the invoice, so its token is taken from the copy read after that
  // and not from the first one.
  ASSERT_EQ(api_post("invoice", R"({"Id":"132","SyncToken":")" + str(unpaid.get(), "SyncToken") + R"("})",
                     {{"operation", "delete"}})
                .status,
            200);
  // This invoice was all that customer 61 owed, so nothing remains.
  EXPECT_DOUBLE_EQ(number(read("customer", "61").get(), "Balance"), 0);
}

TEST_F(MoneyTest, AJobsInvoiceCountsInItsParentsBalanceWithJobs) {
  ASSERT_EQ(api_post("invoice", invoice_body("98")).status, 200);  // 98: Garden Project, a job of 58
  JsonPtr job = read("customer", "98");
  EXPECT_DOUBLE_EQ(number(job.get(), "Balance"), 150);
  JsonPtr parent = read("customer", "58");
  // The job's 150 stays out of the parent's own balance and shows only in the sum that includes
  // jobs: 0 + 150.
  EXPECT_DOUBLE_EQ(number(parent.get(), "Balance"), 0);
  EXPECT_DOUBLE_EQ(number(parent.get(), "BalanceWithJobs"), 150);
}

}  // namespace
}  // namespace emulator_test
