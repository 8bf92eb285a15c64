// The QR encoder: fetched and compiled when a pairing code is first shown.
export { toDataURL } from "qrcode";
