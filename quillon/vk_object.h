// The add-in's table of properties and methods as the host numbers them: four
// property slots and four method slots, each one handler that answers a request
// code, and the state of the call under way.
#pragma once

#include <string>

#include "platform/com/com.h"

namespace quillon {

enum RequestCode { srNameRu = 0, srNameEn = 1, srGetValue = 2, srSetValue = 3, srParamCount = 4, srExecute = 5 };

class T_vk_object {
public:
    static constexpr int kPropertyCount = 4;
    static constexpr int kMethodCount = 4;

    T_vk_object();
    ~T_vk_object();
    T_vk_object(const T_vk_object&) = delete;
    T_vk_object& operator=(const T_vk_object&) = delete;

    // Asks property or method slot number (0 to 3) for the request; name
    // receives the slot's name for srNameRu and srNameEn (UTF-8, empty for an
    // unnamed slot). Handlers raise std::exception with the message for the host.
    void Property(int number, RequestCode code, std::string& name);
    void Method(int number, RequestCode code, std::string& name);

    // Element i (from 0) of Params converted to a string or a 32-bit integer; an
    // element the array does not hold reads as empty. Throws std::runtime_error
    // with the message for the host when it does not convert.
    std::string GetParamAsString(int i) const;
    platform::LONG GetParamAsInteger(int i) const;

    platform::VARIANT ResultValue;
    int ParamCount = 0;
    platform::SAFEARRAY* Params = nullptr;  // the host's, for the call under way only
    std::string EventName;
    std::string EventData;

private:
    using Handler = void (T_vk_object::*)(RequestCode code, std::string& name);

    void PropertyStub(RequestCode code, std::string& name);
    void MethResizeImage(RequestCode code, std::string& name);
    void MethMessageBeep(RequestCode code, std::string& name);
    void MethAddWaterMark(RequestCode code, std::string& name);
    void MethodStub(RequestCode code, std::string& name);

    platform::VARIANT Param(int i) const;

    static const Handler kProperties[kPropertyCount];
    static const Handler kMethods[kMethodCount];
};

}  // namespace quillon
