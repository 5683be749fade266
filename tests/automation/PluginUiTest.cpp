// ITarnMenu, ITarnWindows and IKorvelIDE of the application object over fakes of the main window's
// commands and docking.
#include "automation/CKorvel.h"
#include "automation/KvPluginUi.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/TaskMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using platform::ComPtr;
using Kind = IKvPluginCommands::Kind;
using Property = IKvPluginCommands::Property;
using ButtonStyle = IKvPluginCommands::ButtonStyle;

namespace {

// The main window's menus, toolbars and pool of 32 actions, as handles.
class FakeCommands final : public IKvPluginCommands {
public:
    // One record stands for an action, a menu, a menu item, a toolbar or a tool button, so a test
    // can look up any handle in the same map. The fields that don't apply to a kind keep their
    // defaults.
    struct Object {
        Kind kind = Kind::None;
        // A toolbar is told apart by this flag and not by its kind, which stays None, so KindOf
        // treats its handle like an unknown one.
        bool toolbar = false;
        std::string caption, hint;
        int helpContext = 0;
        ULONG tag = 0;
        bool update = false;
        // Checked, enabled, visible and image are all ints so that Get and Set can pick one of
        // them with a single conditional expression. An image of -1 means no picture.
        int checked = 0, enabled = 1, visible = 1, image = -1;
        int group = 0;
        bool radio = false;
        // For a menu item or tool button, action is the handle of the pool action it runs, and
        // parent is the menu or toolbar whose children list holds it. Deleting goes through
        // parent, so both links must be set when the object is made.
        ULONG action = 0, parent = 0;
        ButtonStyle style = ButtonStyle::Button;
        bool grouped = false;
        std::vector<ULONG> children;
    };
    static Object Of(Kind kind) {
        Object o;
        o.kind = kind;
        return o;
    }

    // Handles are given out in a fixed order: the 32 pool actions get 1007 to 1224, the 12 menus
    // 1231 to 1308, the five real toolbars 1315 to 1343, and the outside action 1350. The order of
    // names fixes the menu indexes, for example 4 for Project and 10 for New.
    FakeCommands() {
        for (int i = 0; i < 32; ++i)
            pool.push_back(Add(Of(Kind::Action)));
        const char* names[] = {"File", "Edit", "Search", "View", "Project", "Program",
                               "Control", "Debug", "Tools", "Help", "New", "Other windows"};
        for (const char* name : names) {
            Object menu = Of(Kind::MenuItem);
            menu.caption = name;
            menus.push_back(Add(menu));
        }
        for (int i = 0; i < 6; ++i) {
            Object bar;
            bar.toolbar = true;
            // Index 4 holds 0 in place of a handle, so the window has no toolbar at that place.
            // The list still has six entries, which keeps index 5 valid.
            toolbars.push_back(i == 4 ? 0 : Add(bar));
        }
        other = Add(Of(Kind::Action)); // an action of the window outside the pool
    }

    // Stores the object under a fresh handle. Handles grow by 7 and are not reused after a delete,
    // so a deleted object's cookie stays stale for the rest of the test, and the bitmap values 77
    // and 78 can't meet a handle, the first being 1007.
    ULONG Add(Object o) {
        const ULONG handle = next_ += 7;
        objects[handle] = std::move(o);
        return handle;
    }
    // Throws std::out_of_range for an unknown handle. Code under test that passes on a cookie
    // without checking it therefore fails the test instead of working on a default object.
    Object& At(ULONG h) { return objects.at(h); }
    // Takes the path of a user's click: the item is resolved to its action, and the action's
    // handle is what ExecutePluginAction gets. The item must have been made by CreateMenuItem,
    // because one from AddMenuItem has action 0.
    void Click(ULONG item) { ExecutePluginAction(At(item).action); }

    int PoolSize() override { return 32; }
    ULONG PoolAction(int index) override { return pool.at(static_cast<std::size_t>(index)); }
    // Looks the cookie up without At, so stale, forged and zero values give None and don't throw.
    // This makes it the check to run before a call that needs a live object.
    Kind KindOf(ULONG cookie) override {
        const auto it = objects.find(cookie);
        return it == objects.end() || it->second.toolbar ? Kind::None : it->second.kind;
    }
    ULONG Tag(ULONG action) override { return At(action).tag; }
    void SetTag(ULONG action, ULONG tag) override { At(action).tag = tag; }
    // Replaces the texts and help context and leaves tag and update handler alone. Those have
    // their own setters, so freeing an action must reset them separately.
    void SetAction(ULONG action, const std::string& caption, const std::string& hint, int help) override {
        At(action).caption = caption;
        At(action).hint = hint;
        At(action).helpContext = help;
    }
    std::string Caption(ULONG action) override { return At(action).caption; }
    void SetUpdateHandler(ULONG action, bool installed) override { At(action).update = installed; }
    // 77 is a bitmap, 78 an empty one.
    bool IsBitmap(ULONG bitmap) override { return bitmap == 77 || bitmap == 78; }
    // Returns the index before counting up: the first bitmap gets 5, the next 6. The empty bitmap
    // returns -1 and uses up no index.
    int AddActionImage(ULONG bitmap) override { return bitmap == 78 ? -1 : images++; }
    // The vector's at throws for an index outside 0 to 11, so the caller has to check the range
    // first.
    ULONG Menu(int index) override { return menus.at(static_cast<std::size_t>(index)); }
    ULONG AddMenuItem(ULONG menu, const std::string& caption) override {
        Object item = Of(Kind::MenuItem);
        item.caption = caption;
        item.parent = menu;
        const ULONG h = Add(item);
        At(menu).children.push_back(h);
        return h;
    }
    // The new item is linked to the action by handle and doesn't copy its caption. The handle is
    // entered in the menu's children as well as the menu in the item's parent, since
    // DeleteMenuItem needs both directions.
    ULONG CreateMenuItem(ULONG menu, ULONG action) override {
        Object item = Of(Kind::MenuItem);
        item.action = action;
        item.parent = menu;
        const ULONG h = Add(item);
        At(menu).children.push_back(h);
        return h;
    }
    // Turning an item into a radio item also takes its picture away, which is why the image is set
    // back to -1 here and checked for in the radio cases.
    void MakeRadioItem(ULONG item, int group, bool checked) override {
        At(item).radio = true;
        At(item).group = group;
        At(item).checked = checked;
        At(item).image = -1;
    }
    int GroupIndex(ULONG item) override { return At(item).group; }
    bool IsRadioItem(ULONG item) override { return At(item).radio; }
    // Removes the item from its parent's list and then from the map, so neither side keeps a
    // dangling handle. The reference to the siblings belongs to the parent's record and stays
    // valid when the item is erased. A top menu has parent 0, for which At throws.
    bool DeleteMenuItem(ULONG item) override {
        auto& siblings = At(At(item).parent).children;
        const auto it = std::find(siblings.begin(), siblings.end(), item);
        if (it == siblings.end())
            return false;
        siblings.erase(it);
        objects.erase(item);
        return true;
    }
    ULONG Toolbar(int index) override { return toolbars.at(static_cast<std::size_t>(index)); }
    ULONG CreateToolButton(ULONG toolbar, ULONG action, ButtonStyle style, bool grouped) override {
        Object button = Of(Kind::ToolButton);
        button.action = action;
        button.parent = toolbar;
        button.style = style;
        button.grouped = grouped;
        const ULONG h = Add(button);
        At(toolbar).children.push_back(h);
        return h;
    }
    // Expects a button made by CreateToolButton: that method put it in the toolbar's children, so
    // the find succeeds and erase gets a valid position.
    void DeleteToolButton(ULONG button) override {
        auto& siblings = At(At(button).parent).children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), button));
        objects.erase(button);
    }
    // Any property other than Checked, Enabled and Visible falls through to the image, so a new
    // Property value needs its own branch here and in Set.
    int Get(ULONG cookie, Property p) override {
        Object& o = At(cookie);
        return p == Property::Checked ? o.checked : p == Property::Enabled ? o.enabled
                                                 : p == Property::Visible ? o.visible
                                                                          : o.image;
    }
    // All four fields are int lvalues, so the conditional expression yields the chosen field
    // itself and the assignment writes into the object.
    void Set(ULONG cookie, Property p, int value) override {
        Object& o = At(cookie);
        (p == Property::Checked ? o.checked : p == Property::Enabled ? o.enabled : p == Property::Visible ? o.visible : o.image) =
            value;
    }

    std::map<ULONG, Object> objects;
    std::vector<ULONG> pool, menus, toolbars;
    ULONG other = 0;
    // Starting at 5 instead of 0 lets a test tell a returned index from an output variable that
    // was left at 0.
    int images = 5;

private:
    ULONG next_ = 1000;
};

// Keeps the cookies it was called with, in order, so a test can see both which owner was called
// and for which action.
class MenuOwner final : public platform::ComObject<ITarnMenuEvents> {
public:
    HRESULT OnMenuActionExecute(ULONG cookie) override {
        executed.push_back(cookie);
        return S_OK;
    }
    HRESULT OnMenuActionUpdate(ULONG cookie) override {
        updated.push_back(cookie);
        return S_OK;
    }
    std::vector<ULONG> executed, updated;
};

// Forms by handle with what a docking support object keeps.
class FakeDocking final : public IKvPluginDocking {
public:
    // The tag and dockStr change together in AttachDockStr and DetachDockStr: a nonzero tag means
    // the form is taken, dockStr that it can be docked.
    struct Form {
        ULONG tag = 0;
        bool dockStr = false, canDock = true, stayOnTop = false, shown = false;
        int number = 0, icon = -1;
        EnumDockPosition position = dpUndocked;
    };
    // The methods below index this map with [], which creates a default record for an unknown
    // handle. IsForm uses count and creates nothing, so it has to be asked before the others, or a
    // forged handle would become a form.
    std::map<ULONG, Form> forms;
    std::string loaded;

    bool IsForm(ULONG f) override { return forms.count(f) != 0; }
    void DockFormTo(EnumDockPosition p, ULONG f) override { forms[f].position = p; }
    EnumDockPosition GetFormDockPos(ULONG f) override { return forms[f].position; }
    bool HasTag(ULONG f) override { return forms[f].tag != 0; }
    bool IsDockable(ULONG f) override { return forms[f].dockStr; }
    bool AttachDockStr(ULONG f) override {
        forms[f].dockStr = true;
        forms[f].tag = 1;
        return true;
    }
    bool DetachDockStr(ULONG f) override {
        forms[f].dockStr = false;
        forms[f].tag = 0;
        return true;
    }
    void ShowWindow(ULONG f) override { forms[f].shown = true; }
    bool GetCanDock(ULONG f) override { return forms[f].canDock; }
    void SetCanDock(ULONG f, bool on) override { forms[f].canDock = on; }
    bool GetStayOnTop(ULONG f) override { return forms[f].stayOnTop; }
    void SetStayOnTop(ULONG f, bool on) override { forms[f].stayOnTop = on; }
    int GetWindowNumber(ULONG f) override { return forms[f].number; }
    // Tries 1, 2, 3 and so on until no other form has the number. The form itself is skipped, so
    // its present number doesn't block it, and forms still at 0 take up nothing. With another form
    // at 1, n=1 is taken, n=2 is free and is assigned.
    void AssignFirstFreeWindowNumber(ULONG f) override {
        int n = 1;
        for (bool taken = true; taken; ++n) {
            taken = false;
            for (const auto& [h, form] : forms)
                taken = taken || (h != f && form.number == n);
            // Leaves before the loop's increment, so n is still the number found free.
            if (!taken)
                break;
        }
        forms[f].number = n;
    }
    void SetWindowNumber(ULONG f, int number, bool) override { forms[f].number = number; }
    int GetIconIndex(ULONG f) override { return forms[f].icon; }
    void SetIconIndex(ULONG f, int i) override { forms[f].icon = i; }
    void SaveWindowDesktopParams(ULONG f, KvOFStream& out) override {
        out.BeginKey("Number");
        out << static_cast<std::int32_t>(forms[f].number) << KvOFStream::EndLine;
    }
    // The text changes only if the key is found and its value parses as an integer. An empty
    // loaded therefore means that nothing was read.
    void LoadWindowDesktopParams(ULONG, SectionFileTokenizer& in) override {
        std::int32_t number = 0;
        if (in.FindKey("Number", false) && in.GetInt(number))
            loaded = std::to_string(number);
    }
};

// Gives each test new fakes and one application object seen through three of its interfaces. Tests
// drive the object through the interfaces and check the outcome in the fakes.
class PluginUi : public ::testing::Test {
protected:
    // The fakes are installed before the object is created, so it finds them from its first call.
    // Windows and ide are queried from menu, so all three pointers refer to the same object and
    // share its state.
    void SetUp() override {
        SetKvPluginCommands(&commands);
        SetKvPluginDocking(&docking);
        CKorvelFactory factory;
        ASSERT_EQ(factory.CreateInstance(nullptr, IID_ITarnMenu, menu.GetVoidAddressOf()), S_OK);
        ASSERT_EQ(menu.As(windows), S_OK);
        ASSERT_EQ(menu.As(ide), S_OK);
        owner = platform::MakeComObject<MenuOwner>();
    }
    // Frees the actions a test left taken, recognised by a nonzero tag, while the fakes are still
    // installed, because DeleteCookieObject works through them. This also lets go of the
    // references held on owners. The fakes are uninstalled last, after the interfaces have been
    // released.
    void TearDown() override {
        for (ULONG action : commands.pool)
            if (commands.Tag(action))
                menu->DeleteCookieObject(action);
        menu.Reset();
        windows.Reset();
        ide.Reset();
        SetKvPluginCommands(nullptr);
        SetKvPluginDocking(nullptr);
    }
    // Without an owner argument the fixture's own is used. The hint text and help context 7 are
    // fixed here, and the test of a recreated action checks for those same values. If creation
    // fails, the expectation reports it and the cookie stays whatever the call left in it.
    ULONG Create(const char* caption, MenuOwner* by = nullptr, VARIANT_BOOL update = 0) {
        ULONG cookie = 0;
        EXPECT_EQ(menu->CreateAction(caption, "hint", 7, -1, by ? by : owner.Get(), update, &cookie), S_OK);
        return cookie;
    }

    // Declared before the interface pointers, so the fakes are destroyed after them.
    FakeCommands commands;
    FakeDocking docking;
    ComPtr<ITarnMenu> menu;
    ComPtr<ITarnWindows> windows;
    ComPtr<IKorvelIDE> ide;
    ComPtr<MenuOwner> owner;
};

TEST_F(PluginUi, ThePoolGivesOutThirtyTwoActionsThenRefuses) {
    std::vector<ULONG> taken;
    for (int i = 0; i < 32; ++i)
        taken.push_back(Create(("Action " + std::to_string(i)).c_str()));
    EXPECT_EQ(taken, commands.pool) << "in the list's order";
    ULONG cookie = 99;
    EXPECT_EQ(menu->CreateAction("One more", nullptr, 0, -1, owner.Get(), 0, &cookie), E_OUTOFMEMORY);
    // Every pool action goes back, the last too; then the same one is taken again.
    for (ULONG action : taken)
        EXPECT_EQ(menu->DeleteCookieObject(action), S_OK);
    EXPECT_EQ(commands.Tag(taken.back()), 0u);
    // With every action free again the search starts from the front, so the new action is the
    // first of the pool and not the one freed last.
    EXPECT_EQ(Create("Again"), taken.front());
}

// The first free action is handed out again, so the same handle comes back with another owner.
// Nothing of the earlier use may remain: the update handler is gone after the delete, and the
// calls reach the second owner while the first one's list stays empty.
TEST_F(PluginUi, ARecreatedActionHasTheNewCaptionAndOwner) {
    const ULONG first = Create("First", nullptr, 1);
    EXPECT_TRUE(commands.At(first).update);
    EXPECT_EQ(menu->DeleteCookieObject(first), S_OK);
    EXPECT_FALSE(commands.At(first).update);
    auto second = platform::MakeComObject<MenuOwner>();
    const ULONG again = Create("Second", second.Get());
    EXPECT_EQ(again, first);
    EXPECT_EQ(commands.At(again).caption, "Second");
    EXPECT_EQ(commands.At(again).hint, "hint");
    EXPECT_EQ(commands.At(again).helpContext, 7);
    EXPECT_EQ(ExecutePluginAction(again), S_OK);
    EXPECT_TRUE(owner->executed.empty());
    EXPECT_EQ(second->executed, (std::vector<ULONG>{again}));
    EXPECT_EQ(UpdatePluginAction(again), S_OK);
    EXPECT_EQ(second->updated, (std::vector<ULONG>{again}));
    // A free action, and one outside the pool, call nobody.
    EXPECT_EQ(menu->DeleteCookieObject(again), S_OK);
    // Deleting cut the tie to the owner, so executing the handle fails although the action itself
    // still exists in the pool.
    EXPECT_EQ(ExecutePluginAction(again), E_FAIL);
}

TEST_F(PluginUi, TheOwnerKeepsOneReferenceWhileItHoldsAnAction) {
    auto own = platform::MakeComObject<MenuOwner>();
    own->AddRef();
    // Release returns the count that is left, so an AddRef and Release pair reads the count
    // without changing it. The same pair is used below: one more while the action exists, and back
    // to the start after its deletion.
    const ULONG before = own->Release();
    const ULONG action = Create("Counted", own.Get());
    own->AddRef();
    EXPECT_EQ(own->Release(), before + 1);
    EXPECT_EQ(menu->DeleteCookieObject(action), S_OK);
    own->AddRef();
    EXPECT_EQ(own->Release(), before);
}

TEST_F(PluginUi, MenuItemsOfTheMainMenus) {
    ULONG item = 0;
    EXPECT_EQ(menu->AddMenuItem(miProject, "&Tools", &item), S_OK);
    EXPECT_EQ(commands.At(commands.menus[4]).children, (std::vector<ULONG>{item}));
    // The accelerator mark is dropped from the caption: "&Tools" arrives as "Tools".
    EXPECT_EQ(commands.At(item).caption, "Tools");
    // Valid indexes run from 0 to 11, so 12 and -1 are the nearest values outside. AddMenuItem
    // answers them with E_FAIL, while CreateMenuItem below answers 12 with E_INVALIDARG.
    EXPECT_EQ(menu->AddMenuItem(static_cast<TKvMenuIndex>(12), "X", &item), E_FAIL);
    EXPECT_EQ(menu->AddMenuItem(static_cast<TKvMenuIndex>(-1), "X", &item), E_FAIL);

    const ULONG action = Create("Run it");
    // Each case gives the group passed in, then the expected check mark and group. Group 0 gives a
    // checked item in group 1, 5 an unchecked one in group 0, and -3 a checked one in group 0. The
    // cases run in this order on the same menu, so items of earlier cases are already there for
    // the later ones.
    struct Case {
        int group;
        bool checked;
        int groupAfter;
    } cases[] = {{0, true, 1}, {5, false, 0}, {-3, true, 0}};
    for (const Case& c : cases) {
        ULONG radio = 0;
        ASSERT_EQ(menu->CreateMenuItem(action, miTools, c.group, 1, &radio), S_OK);
        EXPECT_TRUE(commands.At(radio).radio);
        EXPECT_EQ(commands.At(radio).checked, c.checked) << c.group;
        EXPECT_EQ(commands.At(radio).group, c.groupAfter) << c.group;
        EXPECT_EQ(commands.At(radio).image, -1);
    }
    ULONG plain = 0;
    // With the radio flag off, the group argument 3 doesn't make a radio item.
    ASSERT_EQ(menu->CreateMenuItem(action, miFileNew, 3, 0, &plain), S_OK);
    EXPECT_FALSE(commands.At(plain).radio);
    EXPECT_EQ(commands.At(plain).parent, commands.menus[10]);
    // A click on the item runs the owner's command.
    commands.Click(plain);
    EXPECT_EQ(owner->executed, (std::vector<ULONG>{action}));

    // Starts at 5 to show that a refused call writes 0 and doesn't leave the old value.
    ULONG out = 5;
    EXPECT_EQ(menu->CreateMenuItem(action, static_cast<TKvMenuIndex>(12), 0, 0, &out), E_INVALIDARG);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(menu->CreateMenuItem(item, miTools, 0, 0, &out), E_INVALIDARG) << "a menu item is no action";
    EXPECT_EQ(menu->CreateMenuItem(0, miTools, 0, 0, &out), E_INVALIDARG);
    EXPECT_EQ(menu->CreateMenuItem(action, miTools, 0, 0, nullptr), E_INVALIDARG);

    // Deleting the item frees only its own cookie; the action behind it stays taken until
    // TearDown.
    EXPECT_EQ(menu->DeleteCookieObject(plain), S_OK);
    EXPECT_EQ(commands.KindOf(plain), Kind::None);
    EXPECT_EQ(menu->DeleteCookieObject(plain), E_FAIL) << "gone: anything else";
}

TEST_F(PluginUi, ToolButtonsOfTheMainToolbars) {
    // The caption "|" is what makes a button a separator, so the second action exists to test that
    // rule.
    const ULONG action = Create("Go"), bar = Create("|");
    ULONG button = 0;
    EXPECT_EQ(menu->CreateToolButton(action, tiComponentPalette, 0, &button), E_INVALIDARG);
    EXPECT_EQ(menu->CreateToolButton(action, static_cast<TKvToolbarIndex>(6), 0, &button), E_INVALIDARG);
    // The radio flag decides first: it gives a grouped Check button even for the caption "|".
    // Without it, "|" gives a Separator and any other caption a plain Button.
    struct Case {
        ULONG action;
        TKvToolbarIndex toolbar;
        VARIANT_BOOL radio;
        ButtonStyle style;
    } cases[] = {{action, tiStandard, 0, ButtonStyle::Button},
                 {action, tiDebugContext, 1, ButtonStyle::Check},
                 {bar, tiWindows, 0, ButtonStyle::Separator},
                 {bar, tiView, 1, ButtonStyle::Check}};
    for (const Case& c : cases) {
        ASSERT_EQ(menu->CreateToolButton(c.action, c.toolbar, c.radio, &button), S_OK);
        EXPECT_EQ(commands.At(button).style, c.style);
        EXPECT_EQ(commands.At(button).grouped, c.radio != 0);
        EXPECT_EQ(commands.At(button).parent, commands.toolbars[c.toolbar]);
    }
    // The button variable still holds the last case's cookie, a Check button that starts
    // unchecked. Down begins at 1 so that the 0 read back must have been written by the call.
    VARIANT_BOOL down = 1;
    EXPECT_EQ(menu->GetChecked(button, &down), S_OK);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(menu->SetChecked(button, 1), S_OK);
    EXPECT_EQ(menu->GetChecked(button, &down), S_OK);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(menu->DeleteCookieObject(button), S_OK);
    EXPECT_EQ(menu->GetChecked(button, &down), E_FAIL);
}

TEST_F(PluginUi, PropertiesOfEveryKindAndRefusedCookies) {
    const ULONG action = Create("Props");
    ULONG item = 0;
    ASSERT_EQ(menu->CreateMenuItem(action, miEdit, 0, 0, &item), S_OK);
    // The same calls must work for an action and for a menu item, since the cookie's kind is found
    // out by the called method and not passed in.
    for (ULONG cookie : {action, item}) {
        EXPECT_EQ(menu->SetEnabled(cookie, 0), S_OK);
        VARIANT_BOOL v = 1;
        EXPECT_EQ(menu->GetEnabled(cookie, &v), S_OK);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(menu->SetVisible(cookie, 0), S_OK);
        EXPECT_EQ(menu->GetVisible(cookie, &v), S_OK);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(menu->SetImageIndex(cookie, 9), S_OK);
        int image = 0;
        EXPECT_EQ(menu->GetImageIndex(cookie, &image), S_OK);
        EXPECT_EQ(image, 9);
    }
    // Stale, forged, a toolbar and the value 0 are no cookie of any kind.
    for (ULONG forged : {0u, 12345u, commands.toolbars[0], 0xFFFFFFFFu}) {
        VARIANT_BOOL v = 0;
        EXPECT_EQ(menu->GetChecked(forged, &v), E_FAIL);
        EXPECT_EQ(menu->SetEnabled(forged, 1), E_FAIL);
    }
    // The results differ by reason: 0 and an action outside the pool are E_INVALIDARG, while a
    // value that names no object at all is E_FAIL.
    EXPECT_EQ(menu->DeleteCookieObject(0), E_INVALIDARG);
    EXPECT_EQ(menu->DeleteCookieObject(12345), E_FAIL);
    EXPECT_EQ(menu->DeleteCookieObject(commands.other), E_INVALIDARG) << "an action outside the pool";
    int image = 0;
    EXPECT_EQ(menu->AddActionImage(77, &image), S_OK);
    EXPECT_EQ(image, 5);
    // An empty bitmap adds nothing; 0, a stale or forged value names no bitmap.
    image = 0;
    EXPECT_EQ(menu->AddActionImage(78, &image), S_FALSE);
    EXPECT_EQ(image, -1);
    // The last value is a live action, so this also shows that an existing handle of another kind
    // is not accepted as a bitmap. The image is still set to -1 when the call is refused.
    for (ULONG forged : {0u, 12345u, action}) {
        image = 0;
        EXPECT_EQ(menu->AddActionImage(forged, &image), E_INVALIDARG) << forged;
        EXPECT_EQ(image, -1);
    }
    EXPECT_EQ(menu->AddActionImage(77, nullptr), E_INVALIDARG);
}

TEST_F(PluginUi, DockableFormsOfPlugins) {
    const ULONG form = 0x10203, other = 0x10204;
    // Indexing the map is enough to create the form with its default values, which makes IsForm
    // true for it.
    docking.forms[form];
    // Takes number 1, so that the first free number for the other form is 2.
    docking.forms[other].number = 1;
    EXPECT_EQ(ide->InsertDockableForm(form), S_OK);
    EXPECT_TRUE(docking.forms[form].dockStr);
    EXPECT_EQ(ide->InsertDockableForm(form), E_INVALIDARG) << "its tag is taken";
    EXPECT_EQ(ide->InsertDockableForm(0), E_INVALIDARG);
    EXPECT_EQ(ide->InsertDockableForm(0x999), E_INVALIDARG) << "no form";
    // The number -1 asks for a free one to be assigned instead of being stored itself.
    EXPECT_EQ(ide->SetFormNumber(form, -1, 1), S_OK);
    EXPECT_EQ(docking.forms[form].number, 2) << "the first free number";
    LONG number = 0;
    EXPECT_EQ(ide->GetFormNumber(form, &number), S_OK);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(ide->GetFormNumber(form, nullptr), E_INVALIDARG);
    EXPECT_EQ(ide->SetStayOnTopForm(form, 1), S_OK);
    VARIANT_BOOL on = 0;
    EXPECT_EQ(ide->GetStayOnTopForm(form, &on), S_OK);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(ide->SetCanDockForm(form, 0), S_OK);
    EXPECT_EQ(ide->GetCanDockForm(form, &on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ide->SetFormIconIndex(form, 4), S_OK);
    LONG icon = 0;
    EXPECT_EQ(ide->GetFormIconIndex(form, &icon), S_OK);
    EXPECT_EQ(icon, 4);
    EXPECT_EQ(ide->ShowDockableForm(form), S_OK);
    EXPECT_TRUE(docking.forms[form].shown);
    // A form without support object is refused by all but the first.
    EXPECT_EQ(ide->ShowDockableForm(other), E_INVALIDARG);
    EXPECT_EQ(ide->GetFormIconIndex(other, nullptr), E_INVALIDARG);
    EXPECT_EQ(windows->DockTo(dpLeft, form), S_OK);
    // Removing the form clears its tag as well as its support object, which is why it can be
    // inserted again further down without being refused as taken.
    EXPECT_EQ(ide->RemoveDockableForm(form), S_OK);
    EXPECT_EQ(ide->ShowDockableForm(form), E_INVALIDARG);
    // Only a dockable form is docked; made dockable again, it is.
    EXPECT_EQ(windows->DockTo(dpLeft, form), E_INVALIDARG);
    ASSERT_EQ(ide->InsertDockableForm(form), S_OK);
    EXPECT_EQ(windows->DockTo(dpLeft, form), S_OK);
    EnumDockPosition position = dpUndocked;
    EXPECT_EQ(windows->GetDockPos(form, &position), S_OK);
    EXPECT_EQ(position, dpLeft);
    EXPECT_EQ(windows->DockTo(dpLeft, 0x999), E_INVALIDARG);
    EXPECT_EQ(windows->GetDockPos(form, nullptr), E_INVALIDARG);
}

// Follows the window number 3 from the fake form through the section in the file and back into the
// fake's loaded text.
TEST_F(PluginUi, APluginFormKeepsItsPlaceThroughTheDesktopStreams) {
    const ULONG form = 0x10203;
    docking.forms[form].number = 3;
    ASSERT_EQ(ide->InsertDockableForm(form), S_OK);
    ComPtr<ITarnOptionsStorageStreams> streams;
    ASSERT_EQ(menu.As(streams), S_OK);
    // The process id in the name keeps test runs that go on at the same time from sharing the
    // file.
    const std::string file = (std::filesystem::temp_directory_path() / ("korvel-ui-" + std::to_string(::getpid()) + ".dsk")).string();
    ULONG out = 0;
    ASSERT_EQ(streams->CreateOutputStream(file.c_str(), &out), S_OK);
    // Opening writes the section's start, the middle call the form's parameters, and closing the
    // section's end, so the three must come in this order on the same stream.
    EXPECT_EQ(ide->OpenDockableSaveDesktop(form, out, "MyPlugin"), S_OK);
    EXPECT_EQ(ide->DoDockableSaveDesktop(form, out), S_OK);
    EXPECT_EQ(ide->CloseDockableSaveDesktop(form, out), S_OK);
    EXPECT_EQ(ide->DoDockableSaveDesktop(form, 4242), E_INVALIDARG) << "no stream";
    // The stream is closed before the file is read back, so that what was written is complete on
    // disk.
    ASSERT_EQ(streams->CloseOutputStream(out), S_OK);
    std::ifstream written(file);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_NE(text.str().find("[MyPlugin]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Number=3"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[/MyPlugin]"), std::string::npos) << text.str();

    ULONG in = 0;
    ASSERT_EQ(streams->OpenInputStream(file.c_str(), &in), S_OK);
    // Loading first finds the section by the name it was saved under, and then the form's
    // parameters are read from that place.
    EXPECT_EQ(ide->OpenLoadDockableDesktop(form, in, "MyPlugin"), S_OK);
    EXPECT_EQ(ide->DoLoadDockableDesktop(form, in), S_OK);
    EXPECT_EQ(docking.loaded, "3");
    EXPECT_EQ(streams->CloseInputStream(in), S_OK);
    // Comes after the input stream is closed, so the file is no longer in use when it is deleted.
    std::filesystem::remove(file);
}

} // namespace
