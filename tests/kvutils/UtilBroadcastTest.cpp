/*
 * Checks how a window message is broadcast to a list of forms: sent at once, posted for later
 * delivery, or asked as a query that ends at the first unexpected answer. The fixture puts three
 * forms into a headless window layer, and a delivery to one of them calls Answer, which runs the
 * form's hook and then looks up its result. The layer records the deliveries, and Reached turns
 * that record into a string of form names, so one comparison proves both who was reached and in
 * what order.
 */
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvBroadcast.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr UINT MSG = 33818;

// Three fake forms A, B, C in list order; each answers what answers_ holds for it.
class Broadcast : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A", "B", "C"}) {
            HWND form = layer_.AddForm(name, [this](HWND f, UINT, WPARAM, LPARAM) { return Answer(f); });
            forms_[name] = form;
        }
    }
    // The hook runs before the answer is looked up, so it can change the form list or the active
    // form in the middle of a broadcast. A form without an entry answers 0.
    LRESULT Answer(HWND form) {
        auto hook = hooks_.find(form);
        if (hook != hooks_.end())
            hook->second();
        auto it = answers_.find(form);
        return it == answers_.end() ? 0 : it->second;
    }
    // The names of the forms reached, in order.
    std::string Reached() const {
        std::string names;
        for (const auto& d : layer_.Deliveries())
            names += layer_.FormName(d.form);
        return names;
    }

    platform::HeadlessWindowLayer layer_;
    std::map<std::string, HWND> forms_;
    std::map<HWND, LRESULT> answers_;
    std::map<HWND, std::function<void()>> hooks_;
};

TEST_F(Broadcast, SendReachesEveryFormButTheSenderInListOrder) {
    EXPECT_EQ(SendMessageToAllForms(forms_["B"], MSG, 1, 2), 2);
    EXPECT_EQ(Reached(), "AC");
    EXPECT_EQ(layer_.Deliveries()[0].wParam, 1u);
    EXPECT_EQ(layer_.Deliveries()[0].lParam, 2);
    // Deliveries pile up in the layer; without clearing them the next Reached would give "ACABC".
    layer_.ClearDeliveries();
    EXPECT_EQ(SendMessageToAllForms(0, MSG, 0, 0), 3);
    EXPECT_EQ(Reached(), "ABC");
}

TEST_F(Broadcast, SendFollowsTheListAsAHandlerLeftIt) {
    // While A handles the message, B leaves and D joins at the end. The count stays 3, so the
    // names are what shows that the changed list was followed.
    hooks_[forms_["A"]] = [this] {
        layer_.RemoveForm(forms_["B"]);
        layer_.AddForm("D");
    };
    EXPECT_EQ(SendMessageToAllForms(0, MSG, 0, 0), 3);
    EXPECT_EQ(Reached(), "ACD");
}

TEST_F(Broadcast, PostQueuesForEveryFormButTheSender) {
    PostMessageToAllForms(forms_["C"], MSG, 0, 0);
    EXPECT_TRUE(layer_.Deliveries().empty());
    EXPECT_EQ(layer_.DeliverPosted(), 2u);
    EXPECT_EQ(Reached(), "AB");
    EXPECT_TRUE(layer_.Deliveries()[0].posted);
}

TEST_F(Broadcast, AQueryNoFormAnswersReachesEachOnceTheActiveFirst) {
    layer_.SetActiveForm(forms_["C"]);
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, false), 0);
    EXPECT_EQ(Reached(), "CAB");
}

// The first form's answer showed a box, after which another form is active: each is still asked once
// (a save question on Exit came twice).
TEST_F(Broadcast, AQueryAsksTheFirstFormOnceThoughAnotherBecameActive) {
    layer_.SetActiveForm(forms_["C"]);
    hooks_[forms_["C"]] = [this] { layer_.SetActiveForm(forms_["A"]); };
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, false), 0);
    EXPECT_EQ(Reached(), "CAB");
}

TEST_F(Broadcast, AQueryStopsAtTheFirstUnexpectedAnswer) {
    // A answers 0 and the query goes on; B's 5 ends it, so C's 7 stays unseen until C is made
    // active.
    answers_[forms_["B"]] = 5;
    answers_[forms_["C"]] = 7;
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, false), 5);
    EXPECT_EQ(Reached(), "AB");

    layer_.ClearDeliveries();
    layer_.SetActiveForm(forms_["C"]);
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, false), 7); // the active form is asked first
    EXPECT_EQ(Reached(), "C");
}

TEST_F(Broadcast, AQueryExpectingTrueStopsAtTheFirstZero) {
    // B has no entry and answers 0, which ends the query before C's 1 is reached.
    answers_[forms_["A"]] = 1;
    answers_[forms_["C"]] = 1;
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, true), 0);
    EXPECT_EQ(Reached(), "AB");
}

TEST_F(Broadcast, AQuerySkipsTheSenderAlsoWhenItIsActive) {
    layer_.SetActiveForm(forms_["B"]);
    // If the sender were asked, its 9 would end the query and come back as the result.
    answers_[forms_["B"]] = 9;
    EXPECT_EQ(QueryAllForms(forms_["B"], MSG, 0, 0, false), 0);
    EXPECT_EQ(Reached(), "AC");
}

} // namespace
