// The control object as COM clients see it: creation by class id and ProgID, its interfaces, identity,
// error information, class information, status flags, extent persistence, connection point and the
// module's unload answer.
#include <objidl.h>
#include <objsafe.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ComTestUtil.h"

TEST(Creation, ByClassIdAndByBothProgIds) {
    for (const wchar_t* progId : {L"Vexmora.VexmoraCtrl", L"Vexmora.VexmoraCtrl.1"}) {
        // Reset for each ProgID, so the second lookup cannot pass on the class id left by the
        // first.
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VexmoraCtrl)) << progId;
    }
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    ASSERT_TRUE(ctrl);
    // A start value other than 0, so the check below proves that Begin wrote its answer.
    LONG ret = -99;
    EXPECT_EQ(ctrl->Begin(&ret), S_OK);
    EXPECT_EQ(ret, 0);
}

// Called by EnumWindows once per top-level window; param carries the address of the caller's
// vector.
static BOOL CALLBACK CollectRecorderWindow(HWND hwnd, LPARAM param) {
    wchar_t title[64] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // The process id is compared first, so titles are read only from windows of this process. A
    // window with an empty title gives length 0 and is passed over.
    if (pid == GetCurrentProcessId() && GetWindowTextW(hwnd, title, 64) > 0 &&
        std::wstring(title) == L"KORVAN_AVI_RECORDER")
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    // FALSE would end the enumeration at this window.
    return TRUE;
}

// The recorder's notification windows of this process (other test programs may run beside it).
static std::vector<HWND> OwnRecorderWindows() {
    std::vector<HWND> found;
    // EnumWindows visits top-level windows but not message-only ones, so finding the recorder's
    // window here also shows that it is an ordinary hidden top-level window.
    EnumWindows(CollectRecorderWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The recorder's notifications travel through a hidden window of the creating thread.
TEST(Creation, EachControlOwnsAHiddenMessageWindowOnItsThread) {
    // The starting point must be zero windows, or the count of one below could not be put down to
    // this control.
    EXPECT_TRUE(OwnRecorderWindows().empty());
    {
        CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
        const std::vector<HWND> windows = OwnRecorderWindows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_FALSE(IsWindowVisible(windows[0]));
        // WS_POPUP is the top bit, which makes the LONG from GetWindowLongW negative; both sides
        // are cast to DWORD so that they compare as unsigned values.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(windows[0], GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
        EXPECT_EQ(GetWindowThreadProcessId(windows[0], nullptr), GetCurrentThreadId());
    }
    EXPECT_TRUE(OwnRecorderWindows().empty()) << "the window goes with the control";
}

TEST(Creation, RefusesAggregationAndUnknownClasses) {
    // Any class id that differs from the control's will do; it is used further down against the
    // module's own entry point.
    const CLSID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    CComRef<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_VexmoraCtrl, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.OutVoid()),
              S_OK);
    CComRef<IStream> outer;  // any object will do as a would-be outer unknown
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, outer.Out()), S_OK);
    CComRef<IUnknown> inner;
    // COM lets an aggregating caller ask for IUnknown alone, so with that id the refusal concerns
    // the outer object and not the interface.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, inner.OutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(inner);
    // An interface the object does not have: nothing is handed out, the object is gone.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IObjectSafety, inner.OutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(inner);

    // The factory above has already loaded the module. GetModuleHandleW adds no reference, so the
    // handle relies on the module staying loaded.
    HMODULE module = GetModuleHandleW(L"Vexmora.dll");
    ASSERT_NE(module, nullptr);
    // The cast goes through void* because compilers may warn about a direct cast between unlike
    // function types.
    auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    // Starts as a non-null value, so the null check below proves that a failed call clears its
    // output.
    void* p = reinterpret_cast<void*>(1);
    // The export is called directly because CoGetClassObject would stop at the registry for an
    // unregistered class and not reach the module.
    EXPECT_EQ(getClassObject(kOtherClass, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
}

TEST(Interfaces, EveryMappedInterfaceAnswersWithOneIdentity) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    ASSERT_TRUE(ctrl);
    CComRef<IUnknown> identity;
    // COM identifies an object by its IUnknown pointer, so this is the value that each interface
    // below has to lead back to.
    ASSERT_EQ(ctrl->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    // Base interfaces are listed beside the ones derived from them, such as IViewObject beside
    // IViewObjectEx, because QueryInterface goes by the id asked for and not by C++ inheritance.
    const IID* mapped[] = {&IID_IVexmoraCtrl,
                           &IID_IDispatch,
                           &IID_IViewObjectEx,
                           &IID_IViewObject2,
                           &IID_IViewObject,
                           &IID_IOleInPlaceObjectWindowless,
                           &IID_IOleInPlaceObject,
                           &IID_IOleWindow,
                           &IID_IOleInPlaceActiveObject,
                           &IID_IOleControl,
                           &IID_IOleObject,
                           &IID_IPersistStreamInit,
                           &IID_IPersist,
                           &IID_ISupportErrorInfo,
                           &IID_IConnectionPointContainer,
                           &IID_ISpecifyPropertyPages,
                           &IID_IQuickActivate,
                           &IID_IPersistStorage,
                           &IID_IDataObject,
                           &IID_IProvideClassInfo,
                           &IID_IProvideClassInfo2};
    for (const IID* iid : mapped) {
        CComRef<IUnknown> itf;
        ASSERT_EQ(ctrl->QueryInterface(*iid, itf.OutVoid()), S_OK) << "interface #" << (iid - mapped[0]);
        CComRef<IUnknown> back;
        // Asked through the pointer just obtained, not through ctrl, so it is the QueryInterface
        // of that interface's own function table that is tested. Holding it as IUnknown works
        // because COM interfaces begin with those three methods.
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
        EXPECT_EQ(back.Get(), identity.Get());
    }
    CComRef<IDispatch> dispatch;
    ASSERT_EQ(ctrl->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    // Equal addresses mean that IVexmoraCtrl itself serves as the IDispatch, with no second object
    // behind it.
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(ctrl.Get())) << "IDispatch is the dual";
    // Never safe for scripting: the control writes files wherever its caller says.
    for (const IID* iid : {&IID_IObjectSafety, &IID_IPersistPropertyBag, &IID_IOleCache}) {
        CComRef<IUnknown> itf;
        EXPECT_EQ(ctrl->QueryInterface(*iid, itf.OutVoid()), E_NOINTERFACE);
    }
}

TEST(Interfaces, ErrorInfoOnlyForTheAutomationInterface) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<ISupportErrorInfo> info;
    ASSERT_EQ(info.QueryFrom(ctrl.Get(), IID_ISupportErrorInfo), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IVexmoraCtrl), S_OK);
    // For the other interfaces the answer is S_FALSE, a success code, so a check with SUCCEEDED
    // could not tell the two cases apart.
    for (const IID* iid : {&IID_IDispatch, &IID_IUnknown, &IID_IOleObject, &DIID__IVexmoraCtrlEvents})
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(*iid), S_FALSE);
}

TEST(Interfaces, ClassInfoNamesTheClassAndTheDefaultSource) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IProvideClassInfo2> classInfo;
    ASSERT_EQ(classInfo.QueryFrom(ctrl.Get(), IID_IProvideClassInfo2), S_OK);
    GUID guid = GUID_NULL;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, DIID__IVexmoraCtrlEvents));
    // One past the only kind that was accepted above, to test the edge of the allowed values.
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &guid), E_INVALIDARG);
    CComRef<ITypeInfo> info;
    ASSERT_EQ(classInfo->GetClassInfo(info.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, CLSID_VexmoraCtrl));
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The TYPEATTR belongs to the type info that handed it out and has to go back to that same
    // object before the pointer is reused below.
    info->ReleaseTypeAttr(attr);

    CComRef<IDispatch> dispatch;
    ASSERT_EQ(dispatch.QueryFrom(ctrl.Get(), IID_IDispatch), S_OK);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // The count is 1 if type information is offered and 0 if not, so index 0 is valid and index 1
    // is refused below.
    EXPECT_EQ(count, 1u);
    CComRef<ITypeInfo> own;
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, own.Out()), S_OK);
    ASSERT_EQ(own->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IVexmoraCtrl));
    own->ReleaseTypeAttr(attr);
    EXPECT_EQ(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, own.Out()), DISP_E_BADINDEX);
}

TEST(OleObject, StatusIsTheSameForEveryAspectAndTheExtentStartsAt5080) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IOleObject> ole;
    ASSERT_EQ(ole.QueryFrom(ctrl.Get(), IID_IOleObject), S_OK);
    for (DWORD aspect : {DVASPECT_CONTENT, DVASPECT_THUMBNAIL, DVASPECT_ICON, DVASPECT_DOCPRINT}) {
        // Set to 0 for each aspect, so a call that writes nothing cannot pass on the value from
        // the pass before.
        DWORD status = 0;
        EXPECT_EQ(ole->GetMiscStatus(aspect, &status), S_OK);
        EXPECT_EQ(status, 0x20591u) << aspect;
    }
    SIZEL size = {0, 0};
    ASSERT_EQ(ole->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    // Extents are in units of 0.01 mm, so 5080 is 50.8 mm, or two inches.
    EXPECT_EQ(size.cx, 5080);
    EXPECT_EQ(size.cy, 5080);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VexmoraCtrl));

    CComRef<ISpecifyPropertyPages> pages;
    ASSERT_EQ(pages.QueryFrom(ctrl.Get(), IID_ISpecifyPropertyPages), S_OK);
    // Filled with a false count and pointer first, so the zero and null below must come from
    // GetPages. A null array also leaves the caller nothing to free.
    CAUUID uuids = {5, reinterpret_cast<GUID*>(1)};
    EXPECT_EQ(pages->GetPages(&uuids), S_OK);
    EXPECT_EQ(uuids.cElems, 0u);
    EXPECT_EQ(uuids.pElems, nullptr);
}

// The extent survives a stream (IPersistStreamInit) and a storage (IPersistStorage) into a new control.
TEST(Persistence, ExtentRoundTripsThroughStreamAndStorage) {
    // Two different values, so a width and height swapped on the way would be noticed.
    const SIZEL size = {1234, 5678};
    {
        CComRef<IVexmoraCtrl> first = CreateVexmora();
        CComRef<IOleObject> ole;
        ASSERT_EQ(ole.QueryFrom(first.Get(), IID_IOleObject), S_OK);
        // SetExtent takes a pointer to a non-const SIZEL, so it gets a copy and the value compared
        // later stays as it was.
        SIZEL set = size;
        ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &set), S_OK);
        CComRef<IPersistStreamInit> persist;
        ASSERT_EQ(persist.QueryFrom(first.Get(), IID_IPersistStreamInit), S_OK);
        // IsDirty answers S_OK for unsaved changes and S_FALSE for none; the SetExtent above made
        // the control dirty.
        EXPECT_EQ(persist->IsDirty(), S_OK);
        CComRef<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
        // TRUE asks Save to clear the dirty flag, which the next check relies on.
        ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        ULARGE_INTEGER max = {};
        EXPECT_EQ(persist->GetSizeMax(&max), S_OK);
        STATSTG stat = {};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        // The stream holds what Save wrote and nothing else, so its size shows that GetSizeMax
        // gives the exact length and not just an upper limit.
        EXPECT_EQ(stat.cbSize.QuadPart, max.QuadPart);

        CComRef<IVexmoraCtrl> second = CreateVexmora();
        CComRef<IPersistStreamInit> load;
        ASSERT_EQ(load.QueryFrom(second.Get(), IID_IPersistStreamInit), S_OK);
        const LARGE_INTEGER zero = {};
        // Saving left the stream's position at its end; without going back to the start, Load
        // would find nothing to read.
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(load->Load(stream.Get()), S_OK);
        CComRef<IOleObject> ole2;
        ASSERT_EQ(ole2.QueryFrom(second.Get(), IID_IOleObject), S_OK);
        SIZEL got = {};
        ASSERT_EQ(ole2->GetExtent(DVASPECT_CONTENT, &got), S_OK);
        EXPECT_EQ(got.cx, size.cx);
        EXPECT_EQ(got.cy, size.cy);

        // A stream that ends early is refused and changes nothing.
        CComRef<IStream> shortStream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, shortStream.Out()), S_OK);
        // Four bytes are all this stream holds, less than Load needs, so the failure comes from
        // the early end.
        const DWORD oneWord = 0x0800;
        ASSERT_EQ(shortStream->Write(&oneWord, sizeof(oneWord), nullptr), S_OK);
        ASSERT_EQ(shortStream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        EXPECT_TRUE(FAILED(load->Load(shortStream.Get())));
        // Read again through the same control: the width must still be the 1234 from the good
        // load.
        ASSERT_EQ(ole2->GetExtent(DVASPECT_CONTENT, &got), S_OK);
        EXPECT_EQ(got.cx, size.cx);
    }
    {
        CComRef<IVexmoraCtrl> first = CreateVexmora();
        CComRef<IOleObject> ole;
        ASSERT_EQ(ole.QueryFrom(first.Get(), IID_IOleObject), S_OK);
        SIZEL set = size;
        ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &set), S_OK);
        CComRef<ILockBytes> bytes;
        // The storage lives in memory and TRUE frees that memory with the last reference, so the
        // test leaves no file on disk.
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()), S_OK);
        CComRef<IStorage> storage;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               storage.Out()),
                  S_OK);
        CComRef<IPersistStorage> persist;
        ASSERT_EQ(persist.QueryFrom(first.Get(), IID_IPersistStorage), S_OK);
        // TRUE says the storage is the one the object belongs to, and that is what permits the
        // null in SaveCompleted below.
        ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
        // After Save an object may not write to its storage until SaveCompleted is called, so the
        // two calls go together.
        ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);

        CComRef<IVexmoraCtrl> second = CreateVexmora();
        CComRef<IPersistStorage> load;
        ASSERT_EQ(load.QueryFrom(second.Get(), IID_IPersistStorage), S_OK);
        // The storage was opened for exclusive use, so the second control reads through the same
        // pointer and does not open it again.
        ASSERT_EQ(load->Load(storage.Get()), S_OK);
        CComRef<IOleObject> ole2;
        ASSERT_EQ(ole2.QueryFrom(second.Get(), IID_IOleObject), S_OK);
        SIZEL got = {};
        ASSERT_EQ(ole2->GetExtent(DVASPECT_CONTENT, &got), S_OK);
        EXPECT_EQ(got.cx, size.cx);
        EXPECT_EQ(got.cy, size.cy);
    }
}

TEST(ConnectionPoint, AdviseUnadviseAndSlotReuse) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IConnectionPointContainer> container;
    ASSERT_EQ(container.QueryFrom(ctrl.Get(), IID_IConnectionPointContainer), S_OK);
    CComRef<IConnectionPoint> point;
    // The container has no point for property notifications, so a client asking for one is told so
    // and not given the events point.
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.Out()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVexmoraCtrlEvents, point.Out()), S_OK);
    IID iid = GUID_NULL;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID__IVexmoraCtrlEvents));
    CComRef<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
    EXPECT_EQ(back.Get(), container.Get());

    // The container lists exactly this one point.
    CComRef<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
    IConnectionPoint* listed[2] = {nullptr, nullptr};
    ULONG fetched = 0;
    // Two are asked for and one exists, so Next returns S_FALSE with fetched at 1. That is its
    // normal answer at the end of a list, not a failure.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point.Get());
    // Next hands out a counted reference, and this one is not held by a CComRef, so it is released
    // by hand.
    listed[0]->Release();

    CRecordingSink notEvents(false);
    DWORD cookie = 99;
    // This sink was built with false and is refused as a receiver of the events; the count of 0
    // below shows that the refusal keeps no reference to it.
    EXPECT_EQ(point->Advise(&notEvents, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(notEvents.RefCount(), 0);

    CRecordingSink a;
    CRecordingSink b;
    CRecordingSink c;
    DWORD ca = 0;
    DWORD cb = 0;
    DWORD cc = 0;
    ASSERT_EQ(point->Advise(&a, &ca), S_OK);
    ASSERT_EQ(point->Advise(&b, &cb), S_OK);
    // Cookies begin at 1 and follow the slots: the first sink gets 1 and the second gets 2.
    EXPECT_EQ(ca, 1u);
    EXPECT_EQ(cb, 2u);
    EXPECT_GT(a.RefCount(), 0);
    ASSERT_EQ(point->Unadvise(ca), S_OK);
    EXPECT_EQ(a.RefCount(), 0) << "an unadvised sink is released";
    // Once given back, a cookie is unknown, just like 77, which was not handed out at all.
    EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Advise(&c, &cc), S_OK);
    EXPECT_EQ(cc, 1u) << "the freed slot is reused";

    // The connections listed: b under 2, c under 1.
    CComRef<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Out()), S_OK);
    CONNECTDATA data[3] = {};
    fetched = 0;
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<std::pair<DWORD, IUnknown*>> listedSinks;
    for (ULONG i = 0; i < fetched; ++i) {
        listedSinks.emplace_back(data[i].dwCookie, data[i].pUnk);
        // Next added a reference to each sink. The copied pointer may still be compared afterwards
        // because the sinks are local variables that outlive it.
        data[i].pUnk->Release();
    }
    // Sorting by cookie makes the checks independent of the order in which the enumerator lists
    // the sinks.
    std::sort(listedSinks.begin(), listedSinks.end());
    // The cast gives the pair the same type as the entries and compares the sink's IUnknown
    // address, which is what the enumerator returned.
    EXPECT_EQ(listedSinks[0], std::make_pair(DWORD{1}, static_cast<IUnknown*>(&c)));
    EXPECT_EQ(listedSinks[1], std::make_pair(DWORD{2}, static_cast<IUnknown*>(&b)));
    connections.Reset();

    // Releasing the control releases the sinks still connected.
    points.Reset();
    back.Reset();
    point.Reset();
    container.Reset();
    ctrl.Reset();
    EXPECT_EQ(b.RefCount(), 0);
    EXPECT_EQ(c.RefCount(), 0);
}

TEST(Module, CanUnloadOnlyWithoutObjectsLocksOrClientFactories) {
    {
        CComRef<IVexmoraCtrl> warmUp = CreateVexmora();  // loads the module
    }
    EXPECT_EQ(VexmoraCanUnloadNow(), S_OK);
    CComRef<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_VexmoraCtrl, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.OutVoid()),
              S_OK);
    EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE) << "a client holds the factory";
    CComRef<IVexmoraCtrl> ctrl;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVexmoraCtrl, ctrl.OutVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // Once the factory is gone, the object and the lock are what is left to keep the module in
    // use; they are then taken away one at a time.
    factory.Reset();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE) << "an object and a lock";
    ctrl.Reset();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE) << "a lock";
    ASSERT_EQ(CoGetClassObject(CLSID_VexmoraCtrl, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.OutVoid()),
              S_OK);
    // The lock was taken through the first factory reference and is undone through a newly fetched
    // one, so it counts for the module and not for the pointer used.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_OK);

    // An enumerator the client keeps after the control runs the module's code when it is used or released.
    ctrl = CreateVexmora();
    CComRef<IConnectionPointContainer> container;
    ASSERT_EQ(container.QueryFrom(ctrl.Get(), IID_IConnectionPointContainer), S_OK);
    CComRef<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVexmoraCtrlEvents, point.Out()), S_OK);
    CComRef<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
    CComRef<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Out()), S_OK);
    // With point, container and control released, the two enumerators are the client's last
    // references into the module.
    point.Reset();
    container.Reset();
    ctrl.Reset();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE) << "a client holds both enumerators";
    points.Reset();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE) << "a client holds the enumerator of connections";
    connections.Reset();
    // Both enumerators had to go before this: dropping one of them still left the answer at
    // S_FALSE.
    EXPECT_EQ(VexmoraCanUnloadNow(), S_OK);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The environment is allocated with new because GoogleTest deletes it after the run; a local
    // object would be destroyed twice.
    testing::AddGlobalTestEnvironment(new COleApartment);
    return RUN_ALL_TESTS();
}
