// Calls by name (GetIDsOfNames + Invoke) reach the same methods as calls through the function table: two
// controls run the same sequence of all fourteen methods, one each way, and must answer alike.
#include <cstring>
#include <vector>

#include "ComTestUtil.h"

namespace {

// One argument of a call, usable both ways.
struct Arg {
    // The kind decides which field below holds the argument. Long and Int share value and differ
    // only in the variant type that CallByName gives them.
    enum Kind { Long, Int, Bytes, Longs, Text } kind;
    LONG value = 0;
    unsigned char* bytes = nullptr;
    LONG* longs = nullptr;
    const wchar_t* text = nullptr;
};
// These builders fill the aggregate in member order, so the zeros and nulls ahead of the last
// initialiser are placeholders that let it land in its own field.
Arg L(LONG v) { return {Arg::Long, v}; }
Arg I(LONG v) { return {Arg::Int, v}; }
Arg B(unsigned char* p) { return {Arg::Bytes, 0, p}; }
Arg Ls(LONG* p) { return {Arg::Longs, 0, nullptr, p}; }
Arg T(const wchar_t* t) { return {Arg::Text, 0, nullptr, nullptr, t}; }

// One step for both routes: CallBySlot picks the method by dispid, CallByName by name. The args
// stand in the declared order of the method, and pointers in them are borrowed from the test's
// buffers.
struct Call {
    const wchar_t* name;
    DISPID dispid;
    std::vector<Arg> args;
    LONG expected;  // the recorder's documented answer for this step
};

// Through the function table.
LONG CallBySlot(IVexmoraCtrl* c, const Call& call, HRESULT* hr) {
    // A start value that none of the expected answers uses, so a method that leaves its result
    // unwritten is noticed.
    LONG r = 0x5A5A;
    const std::vector<Arg>& a = call.args;
    BSTR text = nullptr;
    for (const Arg& x : a)
        if (x.kind == Arg::Text) text = SysAllocString(x.text);
    // Each case reads fixed positions of args, so a step in the table must carry as many arguments
    // as its method takes.
    switch (call.dispid) {
        case 1: *hr = c->Begin(&r); break;
        case 2: *hr = c->Stop(&r); break;
        case 3: *hr = c->BeginStream(a[0].value, &r); break;
        case 4: *hr = c->StopStream(a[0].value, &r); break;
        case 5: *hr = c->SetVideoParam(a[0].value, a[1].bytes, a[2].value, &r); break;
        case 6: *hr = c->SetAudioParam(a[0].value, a[1].bytes, a[2].value, &r); break;
        case 7: *hr = c->AddVideoFrame(a[0].value, a[1].bytes, a[2].value, a[3].bytes, a[4].value, &r); break;
        case 8: *hr = c->AddAudioFrame(a[0].value, a[1].bytes, a[2].value, a[3].bytes, a[4].value, &r); break;
        // Argument 1 is the path, passed as the BSTR made above; that is why the indexes jump from
        // 0 to 2.
        case 9: *hr = c->BeginFile(a[0].value, text, a[2].value, a[3].value, a[4].value, &r); break;
        case 10: *hr = c->StopFile(a[0].value, &r); break;
        case 11: *hr = c->StopMultiFile(a[0].longs, static_cast<int>(a[1].value), &r); break;
        case 12: *hr = c->ExistFileStatus(a[0].value, &r); break;
        case 13: *hr = c->StopWithOutWait(&r); break;
        case 14: *hr = c->BeginFileEx(a[0].value, text, a[2].value, a[3].value, a[4].value, a[5].value, &r); break;
        // *hr keeps the E_FAIL set by the caller here, so the step also fails its S_OK check.
        default: ADD_FAILURE() << call.dispid;
    }
    // For calls without a Text argument this is null, which SysFreeString accepts.
    SysFreeString(text);
    return r;
}

// By name, as a script host would.
LONG CallByName(IDispatch* d, const Call& call, HRESULT* hr) {
    LPOLESTR name = const_cast<LPOLESTR>(call.name);
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK) << call.name;
    // Ties the name to the number in the table. The Invoke below uses the id that was looked up,
    // not the one from the table.
    EXPECT_EQ(id, call.dispid) << call.name;
    std::vector<VARIANT> v(call.args.size());
    for (size_t i = 0; i < call.args.size(); ++i) {
        // With five arguments, argument 0 goes to v[4] and argument 4 to v[0], the reversed order
        // that DISPPARAMS requires.
        VARIANT& x = v[call.args.size() - 1 - i];  // last argument first
        VariantInit(&x);
        const Arg& a = call.args[i];
        switch (a.kind) {
            case Arg::Long:
                x.vt = VT_I4;
                x.lVal = a.value;
                break;
            case Arg::Int:
                // VT_INT is a type of its own beside VT_I4, though both hold 32 bits. The count of
                // StopMultiFile is passed this way.
                x.vt = VT_INT;
                x.intVal = static_cast<INT>(a.value);
                break;
            case Arg::Bytes:
                // A by-reference variant carries just the address, so the later VariantClear
                // leaves the caller's buffer alone.
                x.vt = VT_BYREF | VT_UI1;
                x.pbVal = a.bytes;
                break;
            case Arg::Longs:
                x.vt = VT_BYREF | VT_I4;
                x.plVal = a.longs;
                break;
            case Arg::Text:
                x.vt = VT_BSTR;
                // The variant owns this string from here on; VariantClear frees it after the call.
                x.bstrVal = SysAllocString(a.text);
                break;
        }
    }
    DISPPARAMS params = {v.data(), nullptr, static_cast<UINT>(v.size()), 0};
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0;
    *hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, &argErr);
    // VariantInit left the result as VT_EMPTY, so this also catches an Invoke that returns no
    // value.
    EXPECT_EQ(result.vt, VT_I4) << call.name;
    // The value has to be read before VariantClear empties the variant.
    LONG r = result.lVal;
    VariantClear(&result);
    for (VARIANT& x : v) VariantClear(&x);
    return r;
}

}  // namespace

TEST(Dispatch, ByNameAndBySlotGiveTheSameAnswers) {
    // The block has the name at 0 and five LONGs at 256 to 275; the rest stays zero.
    std::vector<unsigned char> video(536, 0);
    std::memcpy(video.data(), "H264", 4);
    const LONG size[] = {320, 240, 0, 25, 512000};  // width, height, reserved, frame rate, bit rate
    std::memcpy(video.data() + 256, size, sizeof(size));
    std::vector<unsigned char> audio(276, 0);
    std::memcpy(audio.data(), "PCMU", 4);
    const LONG format[] = {8000, 8, 1};
    std::memcpy(audio.data() + 256, format, sizeof(format));
    std::vector<unsigned char> frame(200, 0x11);
    unsigned char extra[16] = {1};  // a key frame at time 0
    // No recording was begun under these ids, yet the table expects 0 from StopMultiFile, while
    // StopFile on 0x1234 expects -1.
    LONG ids[] = {0x1234, 0x2345};

    // The order matters because the controls keep state: the second BeginStream of 7 gives -1 as
    // the stream exists by then, and the last StopStream gives -1 as it is gone. Sizes are tested
    // at the edge, with 536 accepted and 535 refused.
    const std::vector<Call> calls = {
        {L"Begin", 1, {}, 0},
        {L"BeginStream", 3, {L(7)}, 0},
        {L"BeginStream", 3, {L(7)}, -1},
        {L"SetVideoParam", 5, {L(7), B(video.data()), L(536)}, 0},
        {L"SetVideoParam", 5, {L(7), B(video.data()), L(535)}, -1},
        {L"SetAudioParam", 6, {L(7), B(audio.data()), L(276)}, 0},
        {L"AddVideoFrame", 7, {L(7), B(frame.data()), L(200), B(extra), L(16)}, 0},
        {L"AddVideoFrame", 7, {L(7), B(frame.data()), L(200), B(extra), L(15)}, -1},
        {L"AddAudioFrame", 8, {L(7), B(frame.data()), L(160), B(extra), L(16)}, 0},
        {L"AddAudioFrame", 8, {L(8), B(frame.data()), L(160), B(extra), L(16)}, -2},
        {L"ExistFileStatus", 12, {L(0x1234)}, -1},
        {L"StopFile", 10, {L(0x1234)}, -1},
        {L"StopMultiFile", 11, {Ls(ids), I(2)}, 0},
        {L"BeginFile", 9, {L(99), T(L"Q:\\nowhere"), L(5), L(10), L(10)}, -1},
        {L"BeginFile", 9, {L(7), T(L"Q:\\nowhere"), L(5), L(10), L(10)}, -3},
        {L"BeginFileEx", 14, {L(7), T(L"Q:\\nowhere"), L(5), L(10), L(10), L(0)}, -3},
        {L"StopWithOutWait", 13, {}, 0},
        {L"StopStream", 4, {L(7)}, 0},
        {L"StopStream", 4, {L(7)}, -1},
        {L"Stop", 2, {}, 0},
    };
    // Two separate controls, so a step made through one route cannot change what the other route
    // answers.
    CComRef<IVexmoraCtrl> bySlot = CreateVexmora();
    CComRef<IVexmoraCtrl> byNameCtrl = CreateVexmora();
    ASSERT_TRUE(bySlot && byNameCtrl);
    CComRef<IDispatch> byName;
    ASSERT_EQ(byName.QueryFrom(byNameCtrl.Get(), IID_IDispatch), S_OK);
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        HRESULT hrSlot = E_FAIL;
        HRESULT hrName = E_FAIL;
        const LONG slot = CallBySlot(bySlot.Get(), call, &hrSlot);
        const LONG name = CallByName(byName.Get(), call, &hrName);
        // Failures are reported in the result, never in the HRESULT.
        EXPECT_EQ(hrSlot, S_OK) << "step " << i;
        EXPECT_EQ(hrName, S_OK) << "step " << i;
        EXPECT_EQ(slot, name) << "step " << i;
        // Agreement alone would also hold if both routes were wrong in the same way, so the answer
        // is checked against the table too.
        EXPECT_EQ(slot, call.expected) << "step " << i;
    }
}

TEST(Dispatch, PreRecordModeLeavesTheResultUnwritten) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    LONG r = 0;
    // The stream must exist first, since BeginFile on a stream that was not begun answers -1, as
    // step 99 in the table above shows.
    ASSERT_EQ(ctrl->BeginStream(3, &r), S_OK);
    ASSERT_EQ(r, 0);
    BSTR path = SysAllocString(L"D:\\rec");
    LONG fileId = 0x5A5A;
    EXPECT_EQ(ctrl->BeginFile(3, path, 8, 0, 0, &fileId), S_OK);
    // The call succeeds but the start value is still there, so a caller cannot take a file id from
    // this mode.
    EXPECT_EQ(fileId, 0x5A5A);
    SysFreeString(path);
}

TEST(Dispatch, UnknownNamesAndIdsAreRefused) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IDispatch> d;
    ASSERT_EQ(d.QueryFrom(ctrl.Get(), IID_IDispatch), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"SetVolume");
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    // The methods are numbered 1 to 14, so 15 is the first id past the end.
    EXPECT_EQ(d->Invoke(15, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Id 1 is valid, so the refusal can come only from the interface id, which has to be IID_NULL.
    EXPECT_EQ(d->Invoke(1, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and sets it up before the first test runs.
    testing::AddGlobalTestEnvironment(new COleApartment);
    return RUN_ALL_TESTS();
}
