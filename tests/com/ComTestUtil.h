// Helpers shared by the Windows host tests of Vexmora.dll.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vexmora_h.h"
#include "com/ComRef.h"

// One OLE apartment for the whole test program (the control is apartment-threaded).
class COleApartment : public testing::Environment {
public:
    // Runs once before the first test, on the thread that then runs the tests. SUCCEEDED also
    // accepts S_FALSE, which OleInitialize returns when the apartment already exists.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }
};

inline CComRef<IVexmoraCtrl> CreateVexmora() {
    CComRef<IVexmoraCtrl> ctrl;
    HRESULT hr = CoCreateInstance(CLSID_VexmoraCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IVexmoraCtrl, ctrl.OutVoid());
    // Not fatal, because a fatal gtest assertion cannot be used in a function that returns a
    // value. After a failure the test goes on with whatever ref is returned.
    EXPECT_EQ(hr, S_OK) << "is Vexmora.dll registered?";
    return ctrl;
}

// The module's own DllCanUnloadNow (the DLL is loaded by then).
inline HRESULT VexmoraCanUnloadNow() {
    // GetModuleHandleW does not raise the module's load count, so asking does not itself keep the
    // DLL loaded. E_FAIL stands for a module or export not found and differs from both S_OK and
    // S_FALSE.
    HMODULE module = GetModuleHandleW(L"Vexmora.dll");
    if (!module) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    return fn ? fn() : E_FAIL;
}

// A minimal event sink: records the calls it receives, in order.
class CRecordingSink final : public IDispatch {
public:
    struct Call {
        DISPID dispid;
        LONG fileId;
        std::wstring path;
        DWORD threadId;
    };

    // With false the sink refuses the event interface and answers only for IUnknown and IDispatch.
    explicit CRecordingSink(bool answersEvents = true) : m_bAnswersEvents(answersEvents) {}
    virtual ~CRecordingSink() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            (m_bAnswersEvents && IsEqualIID(riid, DIID__IVexmoraCtrlEvents))) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0, not at 1, since the test owns the object itself. It therefore equals
    // the references others hold, and RefCount() is back at 0 once they have all let go.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_nRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_nRef); }  // lives on the stack
    STDMETHODIMP GetTypeInfoCount(UINT* p) override {
        *p = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(params->cArgs, 2u);
        EXPECT_EQ(params->cNamedArgs, 0u);
        // The expectations above only note a failure and carry on, so this return keeps rgvarg
        // from being read past its end.
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        // Automation order: the last argument first.
        EXPECT_EQ(params->rgvarg[0].vt, VT_BSTR);
        EXPECT_EQ(params->rgvarg[1].vt, VT_I4);
        // rgvarg[1] is the file id and rgvarg[0] the path. A null BSTR is a valid empty string but
        // must not reach std::wstring, hence the L"". The text is copied because the caller owns
        // the BSTR.
        m_calls.push_back({dispid, params->rgvarg[1].lVal, params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : L"",
                           GetCurrentThreadId()});
        return S_OK;
    }

    LONG RefCount() const { return m_nRef; }
    std::vector<Call> m_calls;

private:
    LONG m_nRef = 0;
    bool m_bAnswersEvents;
};
