/*
 * Builds request URLs in two layers of encoding. FillXmlText puts XML-escaped values into an XML
 * text, and PercentEncode then wraps that whole text for the query string. BuildSessionRequest
 * runs both layers itself, while FillRequestTemplate expects XML that is already filled and adds
 * only the outer one.
 */
#include "app/web/RequestFiller.h"

#include "platform/Url.h"

namespace web {

CString XmlEscape(const CString& text) {
    CString out;
    for (char c : text.str()) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

CString FillXmlText(const CString& xmlTemplate, const Placeholders& values) {
    // One pass over the template, so a value that holds a placeholder's text
    // is never filled again.
    const std::string& t = xmlTemplate.str();
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            // An empty name would match everywhere without advancing i, so the loop would never
            // end. Names are tried in list order and the first match wins, so a name that begins
            // another one must stand after it.
            if (!name.IsEmpty() && t.compare(i, name.str().size(), name.str()) == 0) {
                out += XmlEscape(value).str();
                i += name.str().size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += t[i++];
    }
    return CString(out.c_str(), static_cast<int>(out.size()));
}

CString FillRequestTemplate(const CString& urlTemplate, const CString& autoDataXml, const CString& clientDataXml) {
    CString out = urlTemplate;
    const CString autoData = platform::PercentEncode(autoDataXml);
    const CString clientData = platform::PercentEncode(clientDataXml);
    // Placeholders only: the encoded values hold no "#", so nothing is filled twice.
    out.Replace("#AUTO_DATA#", autoData);
    out.Replace("#CLIENT_DATA#", clientData);
    return out;
}

CString BuildSessionRequest(const CString& serviceUrl, const char* requestName, const char* clientDataTemplate,
                            const Placeholders& values) {
    CString request = serviceUrl;
    // "svc" and "svc/" both become "svc/"; an empty URL becomes "/".
    if (request.IsEmpty() || request.Right(1) != "/") request += "/";
    request += requestName;
    request += "?AutoData=&ClientData=";
    request += platform::PercentEncode(FillXmlText(clientDataTemplate, values));
    return request;
}

}  // namespace web
