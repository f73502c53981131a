// The type library as a host sees it through the registry: three types in order, the ids, types,
// directions, flags and Chinese help strings of every member. Run with code page 936 (LC_ALL=zh_CN.UTF-8).
#include <vector>

#include "ComTestUtil.h"

namespace {

// Looks the library up by id and version 1.0 in the registry, so the module must be registered
// before the tests run. A function that returns a value cannot use ASSERT, so a failed load is
// only recorded here and each caller stops on an empty reference with ASSERT_TRUE(lib).
CComRef<ITypeLib> RegisteredLibrary() {
    CComRef<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(LIBID_VexmoraLib, 1, 0, LOCALE_NEUTRAL, lib.Out()), S_OK);
    return lib;
}

// Returns the name of a member, or of the type itself when id is MEMBERID_NIL, and fills help only
// when a pointer is given. Both strings belong to the caller after GetDocumentation, so they are
// copied and then freed. A null BSTR is a valid empty string and becomes L"".
std::wstring Name(ITypeInfo* info, MEMBERID id, std::wstring* help = nullptr) {
    BSTR name = nullptr;
    BSTR doc = nullptr;
    EXPECT_EQ(info->GetDocumentation(id, &name, &doc, nullptr, nullptr), S_OK);
    std::wstring result = name ? name : L"";
    if (help) *help = doc ? doc : L"";
    SysFreeString(name);
    SysFreeString(doc);
    return result;
}

// A parameter's type as text: "I4", "*UI1", "*I4", "BSTR", "INT".
std::wstring TypeText(const TYPEDESC& t) {
    switch (t.vt) {
        // A pointer adds one star and then describes what it points to, so VT_PTR to VT_UI1 gives
        // "*UI1" and a pointer to a pointer gives two stars.
        case VT_PTR: return L"*" + TypeText(*t.lptdesc);
        case VT_I4: return L"I4";
        case VT_UI1: return L"UI1";
        case VT_INT: return L"INT";
        case VT_BSTR: return L"BSTR";
        case VT_HRESULT: return L"HRESULT";
        // An unlisted type keeps its number, so a mismatch names it in the failure text: VT_BOOL,
        // which is 11, shows as "vt11".
        default: return L"vt" + std::to_wstring(t.vt);
    }
}

// One member: id, name, help, and its parameters as "type:in" / "type:out,retval".
struct Member {
    MEMBERID id;
    const wchar_t* name;
    const wchar_t* help;
    std::vector<std::wstring> params;
};

// Compares function i of the type with row i of want, so the order of the rows counts as well as
// their content. An ASSERT in here leaves only this helper; the calling test goes on after it.
void ExpectMembers(ITypeInfo* info, const std::vector<Member>& want) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const UINT count = attr->cFuncs;
    // The count is copied out first because attr must not be read once it has been released.
    info->ReleaseTypeAttr(attr);
    // The loop below indexes want with the library's own count, so a different length has to stop
    // here.
    ASSERT_EQ(count, want.size());
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        const Member& m = want[i];
        std::wstring help;
        EXPECT_EQ(f->memid, m.id) << i;
        EXPECT_EQ(Name(info, f->memid, &help), m.name);
        EXPECT_EQ(help, m.help) << m.name;
        EXPECT_EQ(f->invkind, INVOKE_FUNC) << m.name;
        std::vector<std::wstring> params;
        // Builds one text per parameter from its type and flags. A VT_PTR to VT_I4 with
        // PARAMFLAG_FOUT and PARAMFLAG_FRETVAL becomes "*I4" + ":" + "out" + ",retval", which is
        // kRet; a parameter with both directions would read "in,out".
        for (SHORT p = 0; p < f->cParams; ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            std::wstring dir;
            const USHORT flags = e.paramdesc.wParamFlags;
            if (flags & PARAMFLAG_FIN) dir += L"in";
            if (flags & PARAMFLAG_FOUT) dir += dir.empty() ? L"out" : L",out";
            if (flags & PARAMFLAG_FRETVAL) dir += L",retval";
            params.push_back(TypeText(e.tdesc) + L":" + dir);
        }
        // Comparing the whole vectors checks the number and order of the parameters together with
        // their texts.
        EXPECT_EQ(params, m.params) << m.name;
        // f and the parameter array inside it belong to the type info until this call; params
        // holds its own strings.
        info->ReleaseFuncDesc(f);
    }
}

// Each method of the control's interface is expected to end with this parameter, through which it
// hands back its result. The event methods have no such parameter.
const std::wstring kRet = L"*I4:out,retval";
const std::wstring kI4 = L"I4:in";
const std::wstring kBytes = L"*UI1:in";

}  // namespace

TEST(TypeLibrary, HoldsTheThreeTypesInOrderWithTheirFlags) {
    CComRef<ITypeLib> lib = RegisteredLibrary();
    ASSERT_TRUE(lib);
    BSTR name = nullptr;
    BSTR doc = nullptr;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"VexmoraLib");
    EXPECT_STREQ(doc, L"Vexmora 1.0 类型库");
    SysFreeString(name);
    SysFreeString(doc);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(libAttr->guid, LIBID_VexmoraLib));  // intact, last byte included
    EXPECT_EQ(libAttr->wMajorVerNum, 1);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    // Built for the module's own platform, whose slot sizes the function-table offsets use.
    EXPECT_EQ(libAttr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    lib->ReleaseTLibAttr(libAttr);

    struct Type {
        const wchar_t* name;
        const wchar_t* help;
        const GUID* guid;
        TYPEKIND kind;
        WORD flags;  // all of them must be set
    };
    // The rows stand in the order of the library's type indexes, so moving a type in the library
    // means moving its row here.
    const Type want[] = {
        {L"_IVexmoraCtrlEvents", L"_IVexmoraCtrlEvents 接口", &DIID__IVexmoraCtrlEvents, TKIND_DISPATCH, 0},
        {L"VexmoraCtrl", L"VexmoraCtrl Class", &CLSID_VexmoraCtrl, TKIND_COCLASS,
         TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL},
        // A dual interface is listed by its dispatch half (the function-table half is checked below).
        {L"IVexmoraCtrl", L"IVexmoraCtrl 接口", &IID_IVexmoraCtrl, TKIND_DISPATCH,
         TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE},
    };
    // Both want and the loop are fixed at three entries, so another count ends the test before any
    // row is compared.
    ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
    for (UINT i = 0; i < 3; ++i) {
        CComRef<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.Out()), S_OK);
        std::wstring help;
        EXPECT_EQ(Name(info.Get(), MEMBERID_NIL, &help), want[i].name);
        EXPECT_EQ(help, want[i].help);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_TRUE(IsEqualGUID(attr->guid, *want[i].guid)) << i;
        EXPECT_EQ(attr->typekind, want[i].kind) << i;
        // Only the listed bits are compared, so further flags on a type do not fail the test. A
        // row with 0 passes whatever flags the type has.
        EXPECT_EQ(attr->wTypeFlags & want[i].flags, want[i].flags) << i;
        info->ReleaseTypeAttr(attr);
    }
}

TEST(TypeLibrary, CoclassNamesTheDefaultAndTheSourceInterface) {
    CComRef<ITypeLib> lib = RegisteredLibrary();
    ASSERT_TRUE(lib);
    CComRef<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_VexmoraCtrl, coclass.Out()), S_OK);
    struct Impl {
        const GUID* iid;
        INT flags;
    };
    // The coclass lists the interface that callers use first and the one it fires events through
    // second. Unlike the type flags above, these are compared exactly: 1 for the first, 1 | 2 = 3
    // for the second.
    const Impl want[] = {{&IID_IVexmoraCtrl, IMPLTYPEFLAG_FDEFAULT},
                         {&DIID__IVexmoraCtrlEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, want[i].flags) << i;
        HREFTYPE ref = 0;
        // The reference handle has meaning only for the type info that issued it, so it is
        // resolved through coclass again.
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        CComRef<ITypeInfo> impl;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, impl.Out()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(impl->GetTypeAttr(&attr), S_OK);
        EXPECT_TRUE(IsEqualGUID(attr->guid, *want[i].iid)) << i;
        impl->ReleaseTypeAttr(attr);
    }
}

TEST(TypeLibrary, InterfaceMethodsHaveTheirIdsTypesDirectionsAndHelp) {
    CComRef<ITypeLib> lib = RegisteredLibrary();
    ASSERT_TRUE(lib);
    CComRef<ITypeInfo> dispatchHalf;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IVexmoraCtrl, dispatchHalf.Out()), S_OK);
    // The function-table half: the fourteen methods after IDispatch's seven slots.
    HREFTYPE ref = 0;
    // For a dual interface, index -1 yields a reference to its other half, here from the dispatch
    // description to the function table.
    ASSERT_EQ(dispatchHalf->GetRefTypeOfImplType(-1, &ref), S_OK);
    CComRef<ITypeInfo> vtableHalf;
    ASSERT_EQ(dispatchHalf->GetRefTypeInfo(ref, vtableHalf.Out()), S_OK);
    const std::wstring bstr = L"BSTR:in";
    // Row 13 expects the help text of row 2 although its name differs, so the two help strings are
    // tied together here.
    ExpectMembers(vtableHalf.Get(),
                  {
                      {1, L"Begin", L"方法Begin", {kRet}},
                      {2, L"Stop", L"方法Stop", {kRet}},
                      {3, L"BeginStream", L"方法BeginStream", {kI4, kRet}},
                      {4, L"StopStream", L"方法StopStream", {kI4, kRet}},
                      {5, L"SetVideoParam", L"方法SetVideoParam", {kI4, kBytes, kI4, kRet}},
                      {6, L"SetAudioParam", L"方法SetAudioParam", {kI4, kBytes, kI4, kRet}},
                      {7, L"AddVideoFrame", L"方法AddVideoFrame", {kI4, kBytes, kI4, kBytes, kI4, kRet}},
                      {8, L"AddAudioFrame", L"方法AddAudioFrame", {kI4, kBytes, kI4, kBytes, kI4, kRet}},
                      {9, L"BeginFile", L"方法BeginFile", {kI4, bstr, kI4, kI4, kI4, kRet}},
                      {10, L"StopFile", L"方法StopFile", {kI4, kRet}},
                      {11, L"StopMultiFile", L"方法StopMultiFile", {L"*I4:in", L"INT:in", kRet}},
                      {12, L"ExistFileStatus", L"方法ExistFileStatus", {kI4, kRet}},
                      {13, L"StopWithOutWait", L"方法Stop", {kRet}},
                      {14, L"BeginFileEx", L"方法BeginFileEx", {kI4, bstr, kI4, kI4, kI4, kI4, kRet}},
                  });
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtableHalf->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    const WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
    EXPECT_EQ(attr->wTypeFlags & flags, flags);
    // IUnknown has 3 slots and IDispatch adds 4, which makes the 7; with 14 methods the table has
    // 21 slots, 168 bytes with 8-byte pointers and 84 with 4-byte ones.
    EXPECT_EQ(attr->cbSizeVft, (7 + 14) * sizeof(void*));
    vtableHalf->ReleaseTypeAttr(attr);
}

TEST(TypeLibrary, EventsAreThreeDispatchMethods) {
    CComRef<ITypeLib> lib = RegisteredLibrary();
    ASSERT_TRUE(lib);
    CComRef<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__IVexmoraCtrlEvents, events.Out()), S_OK);
    const std::wstring bstr = L"BSTR:in";
    // The helper's count check makes this the complete list: a fourth event in the library fails
    // the test even if the first three still match.
    ExpectMembers(events.Get(), {
                                    {1, L"ProcessBegin", L"方法ProcessBegin", {kI4, bstr}},
                                    {2, L"ProcessEnd", L"方法ProcessEnd", {kI4, bstr}},
                                    {3, L"RequestMediaParam", L"方法RequestMediaParam", {kI4, kI4}},
                                });
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and runs its SetUp before the first test, so
    // it has to be added before RUN_ALL_TESTS.
    testing::AddGlobalTestEnvironment(new COleApartment);
    return RUN_ALL_TESTS();
}
